// The cards of the record's newer parts (last year, replies, who starts,
// streaks, reactions, media, late nights, months, the biggest day): where
// they stand, what they say, and that each stays out when its part is
// missing (an older host) or holds nothing worth a card; and the gentle run
// that leaves out the sad cards.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { clickAt, describeBuild, describeDeck, launchBrowser, openDeck, openPage } from './support.js';
import { fullYear, newerParts } from './records.js';

let browser;
let page;
before(async () => {
  browser = await launchBrowser();
  ({ page } = await openPage(browser));
});
after(() => browser?.close());

const titles = (deck) => deck.map((card) => card.parts[0]);
const partsOf = (deck, title) => deck.find((card) => card.parts[0] === title)?.parts;
const withParts = (change = {}) => {
  const record = { ...fullYear(), ...newerParts(), ...change };
  for (const [key, value] of Object.entries(change)) if (value === undefined) delete record[key];
  return record;
};

const NEWER = {
  previousYear: ['green', 'card-label: Compared with last year', 'card-stat.mint: +20%', 'card-unit: more messages than in 2030',
    'card-subtext: 29,834 messages in 2030, 35,801 in 2031'],
  replies: ['blue', 'card-label: You usually reply in', 'card-stat.mint: 4.3', 'card-unit: minutes',
    'card-subtext: Quickest with Bartholomew Kim: 0.8 minutes ⚡'],
  starts: ['pink', 'card-label: You started', 'card-stat.coral: 61.3%', 'card-unit: of your conversations',
    'card-subtext: Christopher Vale started 1,042 conversations with you'],
  longestStreak: ['purple', 'card-label: Your longest streak', 'card-name: Alexandra Maria Johnson', 'card-unit: 1,234 days in a row',
    'card-subtext: May 1, 2028 – September 16, 2031 🔥'],
  reactions: ['blue', 'card-label: You reacted', 'card-stat.gold: 2,345', 'card-unit: times',
    'emoji-icon: ❤️', 'emoji-count: 1,200', 'emoji-icon: 😂', 'emoji-count: 800', 'emoji-icon: ‼️', 'emoji-count: 345',
    'card-subtext: 3,456 reactions came back your way 💞'],
  media: ['orange', 'card-label: You shared', 'stat-icon: 📸', 'stat-value: 1,234', 'stat-label: photos',
    'stat-icon: 🎬', 'stat-value: 56', 'stat-label: videos', 'stat-icon: 🎙️', 'stat-value: 1', 'stat-label: voice message'],
  nightOwl: ['purple', 'card-label: After midnight', 'card-stat.lavender: 12.3%',
    'card-unit: of your texts went out between midnight and 5 AM', 'card-subtext: Sleep is overrated 🦉'],
  messagesByMonth: ['green', 'card-label: Your busiest month', 'card-stat.coral: March', 'card-unit: 4,321 messages'],
  busiestDay: ['pink', 'card-label: Your biggest day', 'card-stat.gold: March 14', 'card-unit: 1,234 messages',
    'card-subtext: Something happened that day 👀'],
};
const titleOf = (key) => NEWER[key][1];

test('each newer part has its card where the story flows, with its words and numbers', async () => {
  const older = titles(await describeBuild(page, fullYear()));
  const deck = await describeBuild(page, withParts());
  const after = (title, ...keys) => {
    const i = older.indexOf(title);
    older.splice(i + 1, 0, ...keys.map(titleOf));
  };
  // Last year by the total; replies, starts and streak after the people;
  // reactions and media after the emojis; late nights, months and the
  // biggest day after the day by hours.
  after('card-label: This year, you sent', 'previousYear');
  after('card-label: Your Top 5', 'replies', 'starts', 'longestStreak');
  after('card-label: Your most used emojis', 'reactions', 'media');
  after('card-label: Your day in messages', 'nightOwl', 'messagesByMonth', 'busiestDay');
  assert.deepEqual(titles(deck), older);
  for (const [key, [colour, ...parts]] of Object.entries(NEWER)) {
    assert.deepEqual(deck.find((card) => card.parts[0] === parts[0]), { colour, parts }, key);
  }
});

test('a card stays out when its part is missing, null or holds nothing worth telling', async (t) => {
  const all = titles(await describeBuild(page, withParts()));
  const cases = [
    ...Object.keys(NEWER).map((key) => [`${key} missing`, { [key]: undefined }, key]),
    ...Object.keys(NEWER).map((key) => [`${key} null`, { [key]: null }, key]),
    ['no messages last year', { previousYear: { year: 2030, totalMessages: 0 } }, 'previousYear'],
    ['no replies', { replies: { yourMedianMinutes: 0, fastest: null } }, 'replies'],
    ['no conversations', { starts: { youStartedPercentage: 0, startsMost: null } }, 'starts'],
    ['a one-day streak', { longestStreak: { ...newerParts().longestStreak, days: 1 } }, 'longestStreak'],
    ['no reactions given', { reactions: { given: 0, received: 12, topGiven: [] } }, 'reactions'],
    ['no media', { media: { photos: 0, videos: 0, voiceMessages: 0, links: 0 } }, 'media'],
    ['no night', { nightOwl: { percentage: 0 } }, 'nightOwl'],
    ['hardly a night', { nightOwl: { percentage: 0.99 } }, 'nightOwl'],
    ['no months', { messagesByMonth: Object.fromEntries([...Array(12)].map((_, i) => [i + 1, 0])) }, 'messagesByMonth'],
    ['a day without messages', { busiestDay: { date: '2031-01-01', messages: 0 } }, 'busiestDay'],
    ['a day not a date', { busiestDay: { date: '2031-13-01', messages: 4 } }, 'busiestDay'],
  ];
  for (const [name, change, key] of cases) {
    await t.test(name, async () => {
      assert.deepEqual(titles(await describeBuild(page, withParts(change))), all.filter((title) => title !== titleOf(key)));
    });
  }
});

test('the newer cards in the singular, in every direction, and without their optional lines', async (t) => {
  const cases = [
    ['one message more than last year\'s', { totalMessages: 101, previousYear: { year: 2030, totalMessages: 100 } }, 'previousYear',
      ['card-label: Compared with last year', 'card-stat.mint: +1%', 'card-unit: more messages than in 2030', 'card-subtext: 100 messages in 2030, 101 in 2031']],
    ['fewer than last year', { totalMessages: 1, previousYear: { year: 2030, totalMessages: 4 } }, 'previousYear',
      ['card-label: Compared with last year', 'card-stat.lavender: −75%', 'card-unit: fewer messages than in 2030', 'card-subtext: 4 messages in 2030, 1 in 2031']],
    ['as many as last year', { totalMessages: 1001, previousYear: { year: 2030, totalMessages: 1000 } }, 'previousYear',
      ['card-label: Compared with last year', 'card-stat.mint: Same', 'card-unit: as many messages as in 2030', 'card-subtext: 1,000 messages in 2030, 1,001 in 2031']],
    ['a minute, nobody fastest', { replies: { yourMedianMinutes: 1, fastest: null } }, 'replies',
      ['card-label: You usually reply in', 'card-stat.mint: 1', 'card-unit: minute']],
    ['hours', { replies: { yourMedianMinutes: 90, fastest: { displayName: 'Dana', medianMinutes: 60 } } }, 'replies',
      ['card-label: You usually reply in', 'card-stat.mint: 1.5', 'card-unit: hours', 'card-subtext: Quickest with Dana: 1 hour ⚡']],
    ['long waits', { replies: { yourMedianMinutes: 725, fastest: null } }, 'replies',
      ['card-label: You usually reply in', 'card-stat.mint: 12', 'card-unit: hours']],
    ['the user started none', { starts: { youStartedPercentage: 0, startsMost: { displayName: 'Dana', count: 1 } } }, 'starts',
      ['card-label: You started', 'card-stat.coral: 0.0%', 'card-unit: of your conversations', 'card-subtext: Dana started 1 conversation with you']],
    ['two days, dates unreadable', { longestStreak: { displayName: '', days: 2, start: null, end: 'soon' } }, 'longestStreak',
      ['card-label: Your longest streak', 'card-name: Unknown', 'card-unit: 2 days in a row']],
    ['one reaction each way, no top list', { reactions: { given: 1, received: 1, topGiven: [] } }, 'reactions',
      ['card-label: You reacted', 'card-stat.gold: 1', 'card-unit: time', 'card-subtext: 1 reaction came back your way 💞']],
    ['none received', { reactions: { given: 3, received: 0 } }, 'reactions',
      ['card-label: You reacted', 'card-stat.gold: 3', 'card-unit: times']],
    ['one link', { media: { photos: 0, videos: 0, voiceMessages: 0, links: 1 } }, 'media',
      ['card-label: You shared', 'stat-icon: 🔗', 'stat-value: 1', 'stat-label: link']],
    ['a month and a day of one message', { messagesByMonth: { 12: 1 }, busiestDay: { date: '2031-12-31', messages: 1 } }, 'messagesByMonth',
      ['card-label: Your busiest month', 'card-stat.coral: December', 'card-unit: 1 message']],
    ['the earliest of two busiest months', { messagesByMonth: { 2: 5, 11: 5 } }, 'messagesByMonth',
      ['card-label: Your busiest month', 'card-stat.coral: February', 'card-unit: 5 messages']],
    ['a day of one message', { busiestDay: { date: '2031-12-31', messages: 1 } }, 'busiestDay',
      ['card-label: Your biggest day', 'card-stat.gold: December 31', 'card-unit: 1 message', 'card-subtext: Something happened that day 👀']],
  ];
  for (const [name, change, key, parts] of cases) {
    await t.test(name, async () => {
      assert.deepEqual(partsOf(await describeBuild(page, withParts(change)), titleOf(key)), parts);
    });
  }
});

test('the newer cards write numbers in the locale\'s way', async () => {
  const opened = await openPage(browser, { locale: 'de-DE' });
  const deck = await describeBuild(opened.page, withParts());
  assert.deepEqual([titleOf('reactions'), titleOf('replies'), titleOf('starts')].map((title) => partsOf(deck, title)[1]),
    ['card-stat.gold: 2.345', 'card-stat.mint: 4,3', 'card-stat.coral: 61,3%']);
  await opened.context.close();
});

const SAD = [
  'card-tease: Now for the/painful part...', 'card-label: You got left on read', 'card-label: The biggest culprit?',
  "card-label: But let's be honest...", 'card-label: You ghosted', 'card-label: The graveyard 💀',
];

test('"Skip the sad cards": a switch on the welcome screen, by keyboard, for the run it starts', async () => {
  const opened = await openDeck(browser, withParts(), { viewport: { width: 360, height: 560 } });
  const { page: deckPage, context } = opened;
  const full = titles(await describeDeck(deckPage));
  assert.deepEqual(SAD.filter((title) => full.includes(title)), SAD, 'off by default: every card');

  // Back to the welcome screen, then the switch by keyboard.
  await deckPage.keyboard.press('Escape');
  const toggle = await deckPage.evaluate(() => {
    const box = document.getElementById('gentle-mode');
    const label = box.closest('label').getBoundingClientRect();
    return { role: box.getAttribute('role'), name: box.closest('label').textContent.trim(), checked: box.checked,
      fits: label.left >= 0 && label.right <= innerWidth };
  });
  assert.deepEqual(toggle, { role: 'switch', name: 'Skip the sad cards', checked: false, fits: true });
  await deckPage.focus('#gentle-mode');
  await deckPage.keyboard.press('Space');
  assert.equal(await deckPage.evaluate(() => document.getElementById('gentle-mode').checked), true);
  await clickAt(deckPage, '#btn-get-started');
  await deckPage.clock.runFor(500);
  const gentle = titles(await describeDeck(deckPage));
  assert.deepEqual(gentle, full.filter((title) => !SAD.includes(title)));
  await context.close();

  // A new page starts with the switch off.
  const fresh = await openPage(browser);
  assert.equal(await fresh.page.evaluate(() => document.getElementById('gentle-mode').checked), false);
  await fresh.context.close();
});
