// The card deck built from year review records: which cards, in which order,
// with which texts, values and formats.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { PAGE_URL, describeBuild, describeDeck, launchBrowser, openDeck, openPage } from './support.js';
import { emptyYear, fullYear, quietYear } from './records.js';

let browser;
let page; // one page for building decks without showing them
before(async () => {
  browser = await launchBrowser();
  ({ page } = await openPage(browser));
});
after(() => browser?.close());

const PALETTE = {
  pink: 'rgb(255, 107, 157)', yellow: 'rgb(255, 217, 61)', blue: 'rgb(107, 203, 255)', green: 'rgb(74, 222, 128)',
  orange: 'rgb(255, 140, 66)', purple: 'rgb(192, 132, 252)', red: 'rgb(255, 107, 107)',
};

const INTRO = (year) => ['badge: ✨ ' + year + ' ✨', 'h1: Messages/Bloomed', 'card-subtext: Tap to begin →'];
const LEFT_ON_READ_INTRO = ['card-tease: Now for the/painful part...', 'card-emoji: 😬'];
const EMOJI_INTRO = ["card-tease: Let's lighten/the mood!", 'card-emoji: ✨'];
const FINALE_HEAD = ['card-emoji: 🎉', "h2: That's a wrap! Wanna share the app?"];
const FINALE_TAIL = ['share-divider: or', 'share-btn: 📋 Copy Link', 'share-btn: Copy my year', 'btn: Start Over'];
const SEND = 'share-contact-btn: Send →';

test('a year without messages says so, and a finale with nobody to send to has no list', async () => {
  const opened = await openDeck(browser, emptyYear(2031));
  assert.deepEqual(await describeDeck(opened.page), [
    { colour: 'pink', parts: INTRO(2031) },
    { colour: 'blue', parts: ['card-emoji: 📭', 'h2: No messages in 2031'] },
    { colour: 'yellow', parts: [...FINALE_HEAD, 'share-btn: 📋 Copy Link', 'btn: Start Over'] },
  ]);
  assert.equal(await opened.page.evaluate(() => document.querySelectorAll('.share-divider, .share-contacts-list').length), 0);
  await opened.context.close();
});

test('a quiet year gives the 12 fixed cards, each count of 1 in the singular', async () => {
  assert.deepEqual(await describeBuild(page, quietYear(2031)), [
    { colour: 'pink', parts: INTRO(2031) },
    { colour: 'blue', parts: ['card-label: This year, you sent', 'card-stat.coral: 1', 'card-unit: message', "card-subtext: That's less than 1 per day!"] },
    { colour: 'yellow', parts: ['card-label: You messaged', 'card-stat.lavender: 1', 'card-unit: different person', 'card-subtext: Social butterfly alert! 🦋'] },
    { colour: 'orange', parts: LEFT_ON_READ_INTRO },
    { colour: 'red', parts: ['card-label: You got left on read', 'card-stat: 1', 'card-unit: time this year', 'card-subtext: Ouch. 💔'] },
    { colour: 'purple', parts: ["card-label: But let's be honest...", 'card-stat.lavender: 1', 'card-unit: time you left people on read', 'card-subtext: No judgement... okay, a little 😏'] },
    { colour: 'yellow', parts: EMOJI_INTRO },
    { colour: 'green', parts: ['card-label: You used', 'card-stat.gold: 1', 'card-unit: emoji this year', 'card-subtext: Very expressive! 🎨'] },
    { colour: 'blue', parts: ['card-label: Your texting peak', 'card-stat.mint: 12 AM', 'card-subtext: Night owl 🦉'] },
    { colour: 'orange', parts: ['card-label: Double texts sent', 'card-stat.coral: 1', "card-subtext: When you just couldn't wait 😅"] },
    {
      colour: 'pink',
      parts: [
        'card-label: Your 2031 in Messages',
        'stat-icon: 📱', 'stat-value: 1', 'stat-label: sent',
        'stat-icon: 👥', 'stat-value: 1', 'stat-label: person',
        'stat-icon: 💬', 'stat-value: —', 'stat-label: #1 person',
        'stat-value: 😂', 'stat-label: top emoji',
      ],
    },
    { colour: 'yellow', parts: [...FINALE_HEAD, 'share-btn: 📋 Copy Link', 'share-btn: Copy my year', 'btn: Start Over'] },
  ]);
});

test('counts of 1 on the optional cards read in the singular too', async () => {
  const record = fullYear();
  const one = (group) => ({ ...group, totalMessages: 1, yourMessages: 1 });
  const groups = record.groupChatInsights;
  Object.assign(record, {
    topContacts: [{ ...record.topContacts[0], totalMessages: 1 }],
    leftOnReadKing: { ...record.leftOnReadKing, count: 1 },
    youGhostedMost: { ...record.youGhostedMost, count: 1 },
    groupChatInsights: {
      ...groups, totalGroups: 1, totalGroupMessages: 1, mostActive: one(groups.mostActive), yourTopGroup: one(groups.yourTopGroup),
    },
  });
  const parts = (await describeBuild(page, record)).flatMap((card) => card.parts);
  assert.deepEqual(parts.filter((part) => /(: | )1( |$)/.test(part)), [
    'card-unit: 1 message',
    'card-unit: Left you on read 1 time 👻',
    'card-subtext: Left on read 1 time 🙈',
    'card-stat.lavender: 1', 'card-subtext: 1 message total 💬',
    'card-unit: 1 message',
    'card-unit: 1 message from you',
  ]);
  assert.ok(parts.includes('card-unit: group chat'));
});

const FULL_DECK = [
  { colour: 'pink', parts: INTRO(2031) },
  { colour: 'blue', parts: ['card-label: This year, you sent', 'card-stat.coral: 12,345', 'card-unit: messages', "card-subtext: That's about 34 per day!"] },
  { colour: 'yellow', parts: ['card-label: You messaged', 'card-stat.lavender: 1,234', 'card-unit: different people', 'card-subtext: Social butterfly alert! 🦋'] },
  { colour: 'purple', parts: ['card-tease: But one person/stood out...', 'card-emoji: 👀'] },
  { colour: 'yellow', parts: ['card-label: Your #1 most messaged', 'card-name: Alexandra Maria Johnson', 'card-unit: 9,876 messages', "card-subtext: That's 33.3% of all your texts!"] },
  {
    colour: 'green',
    parts: [
      'card-label: Your Top 5',
      'top-rank: #1', 'top-name: Alexandra Maria Johnson', 'top-value: 9,876',
      'top-rank: #2', 'top-name: Bartholomew Kim', 'top-value: 4,000',
      'top-rank: #3', 'top-name: Christopher Vale', 'top-value: 3,000',
      'top-rank: #4', 'top-name: Dana Whitley', 'top-value: 2,300',
      'top-rank: #5', 'top-name: Evelyn Carter', 'top-value: 2,001',
    ],
  },
  { colour: 'orange', parts: LEFT_ON_READ_INTRO },
  { colour: 'red', parts: ['card-label: You got left on read', 'card-stat: 1,500', 'card-unit: times this year', 'card-subtext: Ouch. 💔'] },
  { colour: 'pink', parts: ['card-label: The biggest culprit?', 'card-name: Christopher Vale', 'card-unit: Left you on read 1,200 times 👻'] },
  { colour: 'purple', parts: ["card-label: But let's be honest...", 'card-stat.lavender: 2,500', 'card-unit: times you left people on read', 'card-subtext: No judgement... okay, a little 😏'] },
  { colour: 'blue', parts: ['card-label: You ghosted', 'card-name: Bartholomew Kim', 'card-unit: the most', 'card-subtext: Left on read 1,001 times 🙈'] },
  { colour: 'yellow', parts: EMOJI_INTRO },
  { colour: 'green', parts: ['card-label: You used', 'card-stat.gold: 4,321', 'card-unit: emojis this year', 'card-subtext: Very expressive! 🎨'] },
  {
    colour: 'pink',
    parts: [
      'card-label: Your most used emojis',
      'emoji-icon: 😂', 'emoji-count: 1,500', 'emoji-icon: ❤️', 'emoji-count: 1,200', 'emoji-icon: 👨‍👩‍👧', 'emoji-count: 999',
      'emoji-icon: 🔥', 'emoji-count: 50', 'emoji-icon: 🙏🏽', 'emoji-count: 7',
    ],
  },
  {
    colour: 'purple',
    parts: [
      'card-label: Your top words',
      'top-rank: #1', 'top-name: coffee', 'top-value: 1,234',
      'top-rank: #2', 'top-name: tonight', 'top-value: 987',
      'top-rank: #3', 'top-name: über', 'top-value: 450',
      'top-rank: #4', 'top-name: haha', 'top-value: 12',
      'top-rank: #5', 'top-name: ok', 'top-value: 2',
    ],
  },
  { colour: 'blue', parts: ['card-label: Your texting peak', 'card-stat.mint: 9 PM', 'card-subtext: Afternoon texter ☀️'] },
  { colour: 'yellow', parts: ['card-label: Your day in messages', 'img: Messages by hour of the day, peaking at 9 PM with 4,000 messages'] },
  { colour: 'orange', parts: ['card-label: Double texts sent', 'card-stat.coral: 1,234', "card-subtext: When you just couldn't wait 😅"] },
  { colour: 'purple', parts: ["card-tease: Now let's talk/group chats...", 'card-emoji: 👥'] },
  { colour: 'green', parts: ['card-label: You were in', 'card-stat.lavender: 1,024', 'card-unit: group chats', 'card-subtext: 54,321 messages total 💬'] },
  { colour: 'yellow', parts: ['card-label: Most active group', 'card-name: Sunflower Club🌻 forever', 'card-unit: 9,876 messages', 'card-subtext: That group never sleeps 🔥'] },
  { colour: 'blue', parts: ['card-label: Where you talked most', 'card-name: <b>Ann & Co</b>', 'card-unit: 4,567 messages from you'] },
  { colour: 'orange', parts: ['card-label: The group you carried', 'card-name: Roommates', 'card-unit: 66.7% of messages were yours', 'card-subtext: Main character energy 💪'] },
  { colour: 'green', parts: ['card-label: The group you lurked in', 'card-name: Book Club', 'card-unit: Only 3.0% from you', 'card-subtext: Silent reader mode 👀'] },
  { colour: 'purple', parts: ['card-label: The graveyard 💀', 'card-name: Old Team', 'card-unit: Last active: March 2023', 'card-subtext: RIP this group chat ⚰️'] },
  {
    colour: 'pink',
    parts: [
      'card-label: Your 2031 in Messages',
      'stat-icon: 📱', 'stat-value: 12,345', 'stat-label: sent',
      'stat-icon: 👥', 'stat-value: 1,234', 'stat-label: people',
      'stat-icon: 💬', 'stat-value: Alexandra', 'stat-label: #1 person',
      'stat-value: 😂', 'stat-label: top emoji',
    ],
  },
  {
    colour: 'yellow',
    parts: [
      ...FINALE_HEAD,
      'share-contact-rank: #1', 'share-contact-name: Alexandra Maria Johnson', SEND,
      'share-contact-rank: #2', 'share-contact-name: Bartholomew Kim', SEND,
      'share-contact-rank: #3', 'share-contact-name: Christopher Vale', SEND,
      'share-contact-rank: #4', 'share-contact-name: Dana Whitley', SEND,
      'share-contact-rank: #5', 'share-contact-name: Evelyn Carter', SEND,
      ...FINALE_TAIL,
    ],
  },
];

test('a full record gives all 27 cards with their values, in their colours', async () => {
  const opened = await openDeck(browser, fullYear(2031));
  assert.deepEqual(await describeDeck(opened.page), FULL_DECK);

  const drawn = await opened.page.evaluate(() =>
    [...document.querySelectorAll('#bloomed-cards .bloomed-card')].map((card) => getComputedStyle(card).backgroundColor));
  assert.deepEqual(drawn, FULL_DECK.map((card) => PALETTE[card.colour]));
  // Names holding markup stay text.
  assert.equal(await opened.page.evaluate(() => document.querySelectorAll('#bloomed-cards b').length), 0);
  await opened.context.close();
});

test('names holding markup stay text and make no request', async () => {
  const record = {
    ...emptyYear(),
    topContacts: [{ identifier: '"><img src=/id>', displayName: '<img src=/pic>', totalMessages: 1 }],
    leftOnReadKing: { displayName: '<img src=/king>', count: 1 },
    topEmojis: [{ emoji: '<img src=/emoji>', count: 1 }],
    topWords: [{ word: '<img src=/word>', count: 1 }],
  };
  const opened = await openDeck(browser, record);
  assert.deepEqual(opened.requests, [PAGE_URL]);
  assert.equal(await opened.page.evaluate(() => document.querySelectorAll('#bloomed-cards img').length), 0);
  assert.equal(await opened.page.evaluate(() => document.querySelector('.share-contact-btn').dataset.identifier), '"><img src=/id>');
  await opened.context.close();
});

test('the day in messages: a bar for each hour with messages, the peak in yellow and named', async (t) => {
  const cases = [
    { peakHour: 21, hours: { 0: 400, 9: 2000, 21: 4000, 23: 1 }, label: '9 PM', count: '4,000 messages' },
    { peakHour: 0, hours: { 0: 1, 5: 1 }, label: '12 AM', count: '1 message' },
    { peakHour: 23, hours: { 12: 30, 23: 60 }, label: '11 PM', count: '60 messages' },
  ];
  for (const c of cases) {
    await t.test(`peak at ${c.label}`, async () => {
      const opened = await openDeck(browser, { ...fullYear(), peakHour: c.peakHour, messagesByHour: c.hours });
      await opened.page.evaluate(() => goTo(buildBloomedCards(state.record)
        .findIndex((card) => card.getAttribute('aria-label') === 'Your day in messages')));
      await opened.page.clock.runFor(100);
      const chart = await opened.page.evaluate(() => {
        const svg = document.querySelector('.bloomed-card.active svg');
        const box = svg.getBoundingClientRect();
        const card = document.querySelector('.bloomed-card.active').getBoundingClientRect();
        const inside = (r) => r.left >= box.left - 1 && r.right <= box.right + 1 && r.top >= box.top - 1 && r.bottom <= box.bottom + 1;
        return {
          role: svg.getAttribute('role'),
          label: svg.getAttribute('aria-label'),
          bars: [...svg.querySelectorAll('rect')].map((bar) => ({
            hour: Math.round((Number(bar.getAttribute('x')) - 1.5) / 10),
            height: Number(Number(bar.getAttribute('height')).toFixed(2)),
            fill: getComputedStyle(bar).fill,
          })),
          texts: [...svg.querySelectorAll('text')].map((text) => `${text.textContent}${inside(text.getBoundingClientRect()) ? '' : ' (outside)'}`),
          fits: box.left >= card.left && box.right <= card.right,
          external: [...svg.querySelectorAll('*')].some((node) => node.hasAttribute('href') || node.localName === 'image'),
        };
      });
      const yellow = 'rgb(255, 217, 61)';
      const blue = 'rgb(107, 203, 255)';
      const most = Math.max(...Object.values(c.hours));
      assert.deepEqual(chart, {
        role: 'img',
        label: `Messages by hour of the day, peaking at ${c.label} with ${c.count}`,
        bars: Object.entries(c.hours).map(([hour, count]) => ({
          hour: Number(hour),
          height: Number(Math.max((count / most) * 80, 2).toFixed(2)),
          fill: Number(hour) === c.peakHour ? yellow : blue,
        })),
        texts: [c.label, '12 AM', '6 AM', '12 PM', '6 PM'],
        fits: true,
        external: false,
      });
      await opened.context.close();
    });
  }
});

// The first part of each card names it.
const titles = (deck) => deck.map((card) => card.parts[0]);
const FULL_TITLES = titles(FULL_DECK);
// Deck order, numbered from 1 as the cards are usually counted.
const without = (...numbers) => FULL_TITLES.filter((_, i) => !numbers.includes(i + 1));
const partsOf = (deck, title) => deck.find((card) => card.parts[0] === title)?.parts;

test('cards come and go with the record\'s optional parts', async (t) => {
  const full = fullYear();
  const contacts = full.topContacts;
  const groups = full.groupChatInsights;
  const cases = [
    { name: 'one top contact', change: { topContacts: contacts.slice(0, 1) }, titles: without(6), shareRows: 1 },
    { name: 'two top contacts', change: { topContacts: contacts.slice(0, 2) }, titles: without(6), shareRows: 2 },
    { name: 'three top contacts', change: { topContacts: contacts.slice(0, 3) }, titles: FULL_TITLES, topRows: 3, shareRows: 3 },
    { name: 'four top contacts', change: { topContacts: contacts.slice(0, 4) }, titles: FULL_TITLES, topRows: 4, shareRows: 4 },
    { name: 'no top contacts', change: { topContacts: [] }, titles: without(4, 5, 6), shareRows: 0, topPerson: '—' },
    { name: 'top contacts missing', change: { topContacts: undefined }, titles: without(4, 5, 6), shareRows: 0, topPerson: '—' },
    { name: 'no culprit', change: { leftOnReadKing: null }, titles: without(9) },
    { name: 'nobody ghosted', change: { youGhostedMost: null }, titles: without(11) },
    { name: 'no emojis', change: { topEmojis: [] }, titles: without(14), topEmoji: '😂' },
    { name: 'emojis missing', change: { topEmojis: undefined }, titles: without(14), topEmoji: '😂' },
    { name: 'no words', change: { topWords: [] }, titles: without(15) },
    { name: 'words missing', change: { topWords: undefined }, titles: without(15) },
    { name: 'one word', change: { topWords: [{ word: 'hey', count: 3 }] }, titles: FULL_TITLES, wordRows: 1 },
    // Hours as the host writes them, names without leading zeros.
    { name: 'one hour with messages', change: { messagesByHour: { 7: 3 }, peakHour: 7 }, titles: FULL_TITLES, bars: 1 },
    { name: 'no hour with messages', change: { messagesByHour: {} }, titles: without(17) },
    { name: 'hours missing', change: { messagesByHour: undefined }, titles: without(17) },
    { name: 'group section null', change: { groupChatInsights: null }, titles: without(19, 20, 21, 22, 23, 24, 25) },
    { name: 'group section missing', change: { groupChatInsights: undefined }, titles: without(19, 20, 21, 22, 23, 24, 25) },
    { name: 'no groups this year', change: { groupChatInsights: { ...groups, totalGroups: 0 } }, titles: without(19, 20, 21, 22, 23, 24, 25) },
    {
      name: 'two awards missing',
      change: { groupChatInsights: { ...groups, mostActive: null, theLurker: null } },
      titles: without(21, 24),
    },
    {
      name: 'only the graveyard',
      change: { groupChatInsights: { ...groups, mostActive: null, yourTopGroup: null, theCarrier: null, theLurker: null } },
      titles: without(21, 22, 23, 24),
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const record = { ...full, ...c.change };
      for (const [key, value] of Object.entries(c.change)) if (value === undefined) delete record[key];
      const deck = await describeBuild(page, record);
      assert.deepEqual(titles(deck), c.titles);
      if (c.topRows !== undefined) {
        assert.equal(partsOf(deck, 'card-label: Your Top 5').filter((p) => p.startsWith('top-rank')).length, c.topRows);
      }
      if (c.wordRows !== undefined) {
        assert.equal(partsOf(deck, 'card-label: Your top words').filter((p) => p.startsWith('top-rank')).length, c.wordRows);
      }
      if (c.bars !== undefined) {
        const bars = await page.evaluate((r) => {
          const card = buildBloomedCards(r).find((node) => node.getAttribute('aria-label') === 'Your day in messages');
          return card.querySelectorAll('rect').length;
        }, record);
        assert.equal(bars, c.bars);
      }
      const finale = deck.at(-1).parts;
      if (c.shareRows !== undefined) assert.equal(finale.filter((p) => p === SEND).length, c.shareRows);
      const summary = partsOf(deck, 'card-label: Your 2031 in Messages');
      if (c.topPerson !== undefined) assert.equal(summary[8], 'stat-value: ' + c.topPerson);
      if (c.topEmoji !== undefined) assert.equal(summary[10], 'stat-value: ' + c.topEmoji);
    });
  }
});

test('values on the cards are formatted as each card asks', async (t) => {
  const graveyard = (lastActiveMonth) => ({ ...fullYear().groupChatInsights.graveyard, lastActiveMonth });
  const firstContact = (displayName) => [{ ...fullYear().topContacts[0], displayName }];
  // [name, change to the full record, card title, expected parts of that card]
  const cases = [
    ...[
      [0, '12 AM', 'Night owl 🦉'], [5, '5 AM', 'Night owl 🦉'], [6, '6 AM', 'Early bird 🐦'],
      [11, '11 AM', 'Early bird 🐦'], [12, '12 PM', 'Afternoon texter ☀️'], [15, '3 PM', 'Afternoon texter ☀️'],
      [21, '9 PM', 'Afternoon texter ☀️'], [22, '10 PM', 'Night owl 🦉'], [23, '11 PM', 'Night owl 🦉'],
    ].map(([hour, shown, remark]) => [
      `peak hour ${hour}`, { peakHour: hour }, 'card-label: Your texting peak',
      ['card-label: Your texting peak', 'card-stat.mint: ' + shown, 'card-subtext: ' + remark],
    ]),
    ...[
      [2.5, 'about 3'], [2.49, 'about 2'], [0.5, 'about 1'], [33.82, 'about 34'], [1234.5, 'about 1,235'],
      // Some messages, but fewer than one a day in the average.
      [0.49, 'less than 1'], [20 / 365, 'less than 1'], [0, 'about 0'],
    ].map(([perDay, shown]) => [
      `${perDay} messages per day`, { messagesPerDay: perDay }, 'card-label: This year, you sent',
      ['card-label: This year, you sent', 'card-stat.coral: 12,345', 'card-unit: messages', `card-subtext: That's ${shown} per day!`],
    ]),
    ...[
      [100, '100.0%'], [33.333333333333336, '33.3%'], [50, '50.0%'], [0, '0.0%'], [1.45, '1.5%'], [0.05, '0.1%'],
      [99.96, '100.0%'], [0.04, 'under 0.1%'], [0.0001, 'under 0.1%'],
    ].map(([percent, shown]) => [
      `top contact share ${percent}`, { topContactPercentage: percent }, 'card-label: Your #1 most messaged',
      ['card-label: Your #1 most messaged', 'card-name: Alexandra Maria Johnson', 'card-unit: 9,876 messages', `card-subtext: That's ${shown} of all your texts!`],
    ]),
    ['a lurker share that rounds to nothing',
      { groupChatInsights: { ...fullYear().groupChatInsights, theLurker: { ...fullYear().groupChatInsights.theLurker, yourPercentage: 0.04 } } },
      'card-label: The group you lurked in',
      ['card-label: The group you lurked in', 'card-name: Book Club', 'card-unit: Only under 0.1% from you', 'card-subtext: Silent reader mode 👀']],
    ...[[undefined, 'a while ago'], [null, 'a while ago'], ['', 'a while ago'], ['December 1999', 'December 1999']]
      .map(([month, shown]) => [
        `graveyard last active ${JSON.stringify(month)}`,
        { groupChatInsights: { ...fullYear().groupChatInsights, graveyard: graveyard(month) } },
        'card-label: The graveyard 💀',
        ['card-label: The graveyard 💀', 'card-name: Old Team', 'card-unit: Last active: ' + shown, 'card-subtext: RIP this group chat ⚰️'],
      ]),
    ['empty name of the top contact', { topContacts: firstContact('') }, 'card-label: Your #1 most messaged',
      ['card-label: Your #1 most messaged', 'card-name: Unknown', 'card-unit: 9,876 messages', "card-subtext: That's 33.3% of all your texts!"]],
    ['a one-word name on the summary', { topContacts: firstContact('Cher') }, 'card-label: Your 2031 in Messages',
      ['card-label: Your 2031 in Messages', 'stat-icon: 📱', 'stat-value: 12,345', 'stat-label: sent', 'stat-icon: 👥',
        'stat-value: 1,234', 'stat-label: people', 'stat-icon: 💬', 'stat-value: Cher', 'stat-label: #1 person',
        'stat-value: 😂', 'stat-label: top emoji']],
    ['an empty name on the summary', { topContacts: firstContact('') }, 'card-label: Your 2031 in Messages',
      ['card-label: Your 2031 in Messages', 'stat-icon: 📱', 'stat-value: 12,345', 'stat-label: sent', 'stat-icon: 👥',
        'stat-value: 1,234', 'stat-label: people', 'stat-icon: 💬', 'stat-value: ', 'stat-label: #1 person',
        'stat-value: 😂', 'stat-label: top emoji']],
  ];
  for (const [name, change, title, parts] of cases) {
    await t.test(name, async () => {
      const record = { ...fullYear(), ...change };
      assert.deepEqual(partsOf(await describeBuild(page, record), title), parts);
    });
  }
});

test('names are cut only past the limit, between characters as the reader sees them', async () => {
  const cases = [
    [undefined, 15, 'Unknown'], [null, 15, 'Unknown'], ['', 15, 'Unknown'],
    ['Bartholomew Kim', 15, 'Bartholomew Kim'], ['Christopher Vale', 15, 'Christopher Val…'],
    // A flag is two code points, a family five, an accent may be its own:
    // each counts as one and is never split.
    ['Go team 🇯🇵🇯🇵🇯🇵🇯🇵🇯🇵🇯🇵🇯🇵🇯🇵', 10, 'Go team 🇯🇵🇯🇵…'],
    ['Us 👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧', 4, 'Us 👨‍👩‍👧…'],
    ['Zoe\u0301 Zoe\u0301 Zoe\u0301', 3, 'Zoe\u0301…'],
    ['😀'.repeat(15), 15, '😀'.repeat(15)],
    // The default limit lies far beyond any name a box can show.
    ['a'.repeat(64), undefined, 'a'.repeat(64)], ['a'.repeat(65), undefined, 'a'.repeat(64) + '…'],
  ];
  const shown = await page.evaluate((list) => list.map(([name, max]) => truncateName(name, max)), cases);
  assert.deepEqual(shown, cases.map(([, , expected]) => expected));
});

test('names take the direction of their own script', async () => {
  const record = fullYear();
  record.topContacts[0].displayName = 'דנה כהן';
  record.topContacts[1].displayName = 'سارة';
  const opened = await openDeck(browser, record);
  const names = await opened.page.evaluate(() =>
    [...document.querySelectorAll('.card-name, .top-name, .share-contact-name, .stat-value[dir]')]
      .filter((node) => /[\u0590-\u06ff]/.test(node.textContent))
      .map((node) => `${node.classList[0]} ${node.dir} ${node.matches(':dir(rtl)')}`));
  assert.deepEqual(names, [
    'card-name auto true', 'top-name auto true', 'top-name auto true', 'stat-value auto true',
    'share-contact-name auto true', 'share-contact-name auto true',
  ]);
  await opened.context.close();
});

test('one number format for counts and shares: the locale\'s, or en-US for C and POSIX', async (t) => {
  const record = {
    ...fullYear(),
    totalMessagesSent: 1234567,
    uniqueContacts: 1234567,
    topContactPercentage: 33.333333333333336,
  };
  const cases = [
    ['en-US', {}, '1,234,567', '33.3%'],
    ['de-DE', {}, '1.234.567', '33,3%'],
    ['C', { language: 'C' }, '1,234,567', '33.3%'],
    ['POSIX', { language: 'POSIX' }, '1,234,567', '33.3%'],
    ['C.UTF-8', { language: 'C.UTF-8' }, '1,234,567', '33.3%'],
  ];
  for (const [name, options, grouped, share] of cases) {
    await t.test(name, async () => {
      // Under C the engine's own default is German here: only the fallback gives en-US.
      const opened = await openPage(browser, { locale: options.language ? 'de-DE' : name, ...options });
      const deck = await describeBuild(opened.page, record);
      assert.equal(partsOf(deck, 'card-label: This year, you sent')[1], 'card-stat.coral: ' + grouped);
      assert.equal(partsOf(deck, 'card-label: You messaged')[1], 'card-stat.lavender: ' + grouped);
      assert.equal(partsOf(deck, 'card-label: Your #1 most messaged')[3], `card-subtext: That's ${share} of all your texts!`);
      assert.equal(partsOf(deck, 'card-label: Your 2031 in Messages')[5], 'stat-value: ' + grouped);
      await opened.context.close();
    });
  }
});
