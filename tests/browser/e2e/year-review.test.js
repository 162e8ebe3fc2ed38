// The year review in the real app window, on a life-like generated history:
// the welcome screen, the analysis run, the record the analysis tool gives
// for the same home and time zone reaching the deck, every card stepped
// through with keys and clicks; then sharing and starting over, with every
// request the web view made written down.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Key } from 'selenium-webdriver';

import {
  App, DECK_SETTLED, READ_CARDS, artifactsDir, buildDir, enUS, fakeOpener, homeEndedIn2025, startXvfb, stopAll,
} from './harness.js';
import { makeHome } from './fixture.js';

// Not UTC, and half an hour off it, so that a clock read in the wrong zone
// moves messages to other hours.
const TIME_ZONE = 'Asia/Kolkata';
const PROGRESS_TEXTS = ['Starting...', 'Reading your messages...', 'Counting your emojis...',
  'Finding who ghosted you...', 'Calculating your stats...', 'Done!'];

// The share address the build wrote into the page.
function shareAddress() {
  const cache = fs.readFileSync(path.join(buildDir, 'CMakeCache.txt'), 'utf8');
  const address = /^CHATBLOOMED_SHARE_URL:STRING=(.*)$/m.exec(cache)?.[1];
  assert.ok(address, 'CHATBLOOMED_SHARE_URL missing from the build cache');
  return address;
}

const shareMessage = () => `Just got my Chatbloomed! 🎉 See yours at ${shareAddress()}`;

// The parts of `name`'s card of the class `kind`, as text.
function partsOf(cards, name, kind) {
  const card = cards.find((candidate) => candidate.name === name);
  assert.ok(card, `no card "${name}" in ${JSON.stringify(cards.map((c) => c.name))}`);
  return card.texts[kind];
}

// Only `index` is on show, those before it have passed, those after wait.
const deckAt = (index) => `(() => {
  const cards = [...document.querySelectorAll('#bloomed-cards > .bloomed-card')];
  return document.getElementById('screen-bloomed').classList.contains('active') &&
    cards.every((card, i) => card.classList.contains('active') === (i === ${index}) &&
                             card.classList.contains('exit') === (i < ${index})) &&
    document.getElementById('bloomed-progress-fill').style.width;
})()`;

let xvfb;
before(async () => { xvfb = await startXvfb(); });
after(stopAll);

describe('the year review on a generated history', () => {
  let app;
  let opener;
  let record;
  let cards;

  before(async () => {
    const home = makeHome();
    opener = fakeOpener(makeHome('opener-'));
    app = await App.launch({
      display: xvfb.display, home, binDir: opener.binDir, env: { TZ: TIME_ZONE, LANG: 'en_US.UTF-8' },
    });
    // The history is written for the year the page reviews, which it read
    // from its clock when it loaded; nothing reads the home before the
    // first command.
    const year = await app.execute('return YEAR');
    const env = { ...process.env, HOME: home, TZ: TIME_ZONE };
    execFileSync(path.join(buildDir, 'chatbloomed-demo-home'),
      [home, '--messages', '20000', '--seed', '5', '--year', String(year), '--dead-group', '300'], { env });
    record = JSON.parse(execFileSync(path.join(buildDir, 'chatbloomed-analyze'), ['--year', String(year)], { env }));
  });
  after(async () => {
    await app?.close();
  });

  test("Let's Go! shows the loading screen, then a deck of the analysis's numbers", async () => {
    // The generated history gives every card, with counts in the thousands,
    // a top five, emojis and every group award.
    assert.ok(record.totalMessagesSent >= 1000);
    assert.ok(record.topContacts.length >= 5 && record.topEmojis.length >= 5);
    assert.ok(record.groupChatInsights?.mostActive && record.groupChatInsights?.graveyard);
    assert.equal(await app.execute('return navigator.language'), 'en-US', 'LANG did not reach the web view');

    assert.equal(await app.execute("return document.querySelector('.screen.active').id"), 'screen-welcome');
    await app.execute(`
      const seen = window.__e2e = { screens: [], progress: [] };
      const note = (list, value) => { if (list[list.length - 1] !== value) list.push(value); };
      new MutationObserver(() => note(seen.screens, document.querySelector('.screen.active')?.id))
        .observe(document.body, { subtree: true, attributes: true, attributeFilter: ['class'] });
      const text = document.getElementById('progress-text');
      new MutationObserver(() => note(seen.progress, text.textContent))
        .observe(text, { subtree: true, childList: true, characterData: true });`);
    await app.click('#btn-get-started');
    await app.waitFor(deckAt(0), 50_000);

    const seen = await app.execute('return window.__e2e');
    assert.deepEqual(seen.screens, ['screen-loading', 'screen-bloomed']);
    assert.equal(seen.progress[0], 'Starting...');
    assert.equal(seen.progress.at(-1), 'Done!');
    assert.deepEqual(seen.progress.filter((t) => !PROGRESS_TEXTS.includes(t)), []);

    cards = await app.execute(READ_CARDS, ['badge', 'card-stat', 'card-name', 'top-name', 'emoji-icon']);
    assert.equal(cards.length, 36);
    assert.deepEqual(cards.map((card) => card.state), ['active', ...Array(cards.length - 1).fill('waiting')]);
    // The record's values, in each of its kinds, on the cards that show them.
    assert.deepEqual(cards[0].texts.badge, [`✨ ${record.year} ✨`]);
    assert.deepEqual(partsOf(cards, 'This year, you sent', 'card-stat'), [enUS(record.totalMessagesSent)]);
    assert.deepEqual(partsOf(cards, 'Your #1 most messaged', 'card-name'), [record.topContacts[0].displayName]);
    assert.deepEqual(partsOf(cards, 'Your Top 5', 'top-name'), record.topContacts.slice(0, 5).map((c) => c.displayName));
    assert.deepEqual(partsOf(cards, 'Your most used emojis', 'emoji-icon'), record.topEmojis.slice(0, 5).map((e) => e.emoji));
    assert.deepEqual(partsOf(cards, 'Most active group', 'card-name'), [record.groupChatInsights.mostActive.name]);
  });

  test('every card in turn, by arrow key, space and click, with the progress bar', async () => {
    const count = cards.length;
    const named = (name) => cards.findIndex((card) => card.name === name);
    const shots = new Map([[0, 'intro'], [named('Your #1 most messaged'), 'top-contact'], [named('Your Top 5'), 'top-five'],
      [named('Your most used emojis'), 'emojis'], [named('Your top words'), 'top-words'],
      [named('Your texting peak'), 'peak-hour'], [named('Your day in messages'), 'day'],
      [named('Your longest streak'), 'streak'], [named('You reacted'), 'reactions'], [named('Your busiest month'), 'month'],
      [count - 2, 'summary'], [count - 1, 'finale']]);
    assert.ok(![...shots.keys()].includes(-1), 'every card pictured is in the deck');
    const at = async (index) => {
      const width = await app.waitFor(deckAt(index));
      // The style keeps six significant digits of the share.
      assert.ok(Math.abs(parseFloat(width) - ((index + 1) / count) * 100) < 1e-4, `bar ${width} on card ${index + 1}`);
    };
    const forward = [
      () => app.pressKey(Key.ARROW_RIGHT),
      () => app.pressKey(Key.SPACE),
      () => app.click('#bloomed-cards'),
    ];

    await at(0);
    await app.pressKey(Key.ARROW_LEFT);
    await at(0);
    for (let index = 0; index < count - 1; index += 1) {
      await at(index);
      if (shots.has(index)) {
        await app.waitFor(DECK_SETTLED);
        await app.screenshot(path.join(artifactsDir, `app-card-${String(index + 1).padStart(2, '0')}-${shots.get(index)}.png`));
      }
      if (index === 3) {
        await app.pressKey(Key.ARROW_LEFT);
        await at(2);
        await app.pressKey(Key.ARROW_RIGHT);
        await at(3);
      }
      await forward[index % forward.length]();
    }
    await at(count - 1);
    await app.waitFor(DECK_SETTLED);
    await app.screenshot(path.join(artifactsDir, `app-card-${count}-${shots.get(count - 1)}.png`));
    // Nothing lies past the last card.
    await app.pressKey(Key.ARROW_RIGHT);
    await app.pressKey(Key.SPACE);
    await new Promise((resolve) => setTimeout(resolve, 150));
    await at(count - 1);
  });

  test('Send → opens a conversation with the top contact and leaves the share message to paste', async () => {
    const top = record.topContacts.slice(0, 5);
    assert.deepEqual(
      await app.execute("return [...document.querySelectorAll('.bloomed-card.active .share-contact-btn')].map((b) => b.dataset.identifier)"),
      top.map((contact) => contact.identifier ?? ''));

    opener.clear();
    await app.click('.bloomed-card.active .share-contact-btn');
    assert.equal(await app.waitFor(`(() => {
      const button = document.querySelector('.bloomed-card.active .share-contact-btn');
      return button.classList.contains('copied') && button.textContent;
    })()`), 'Copied!');
    assert.deepEqual(await opener.waitForCalls(1), [[`sms:${top[0].identifier}`]]);
    assert.equal(await app.pasteClipboard(), shareMessage());
    // The button says so for two seconds, then offers itself again.
    assert.equal(await app.waitFor(`(() => {
      const button = document.querySelector('.bloomed-card.active .share-contact-btn');
      return !button.classList.contains('copied') && button.textContent;
    })()`, 5_000), 'Send →');
  });

  test('Start Over goes back to the welcome screen, where the keys leave the deck alone', async () => {
    // The last card runs past the window's foot: scrolled to, as a user would.
    await app.execute("document.querySelector('.bloomed-card.active .btn-secondary').scrollIntoView({ block: 'nearest' })");
    await app.click('.bloomed-card.active .btn-secondary');
    assert.equal(await app.waitFor("document.querySelector('#screen-welcome.active') && 'welcome'"), 'welcome');
    await app.pressKey(Key.ARROW_LEFT);
    await app.pressKey(Key.ARROW_LEFT);
    await new Promise((resolve) => setTimeout(resolve, 150));
    const states = (await app.execute(READ_CARDS)).map((card) => card.state);
    assert.deepEqual(states, [...Array(states.length - 1).fill('exit'), 'active']);
    assert.equal(await app.execute("return document.querySelector('.screen.active').id"), 'screen-welcome');
  });

  test('no request left the app, and the fonts came from inside it', async () => {
    assert.deepEqual(app.network.requests(), []);
    const loaded = await app.execute(`
      return {
        entries: performance.getEntries().filter((e) => e.entryType === 'navigation' || e.entryType === 'resource')
          .map((e) => e.name),
        fonts: [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family.replaceAll('"', '')),
      };`);
    assert.deepEqual(loaded.entries.filter((name) => !name.startsWith('app://localhost/')), []);
    assert.ok(loaded.entries.includes('app://localhost/index.html'));
    assert.deepEqual([...new Set(loaded.fonts)].sort(), ['Space Grotesk', 'Space Mono']);
  });
});

// A history that ended before this year: the welcome screen opens on its
// last year, and whichever year is chosen there makes the whole deck.
describe('a history that ended in 2025', () => {
  let app;
  let env;
  let years;
  let full2024;
  const analyze = (...args) => JSON.parse(execFileSync(path.join(buildDir, 'chatbloomed-analyze'), args, { env }));
  const WELCOME = `
    const select = document.getElementById('year-select');
    return document.getElementById('year-picker').hidden ? null
      : { offered: [...select.options].map((option) => Number(option.value)), chosen: Number(select.value) };`;

  before(async () => {
    const { home, timeZone } = homeEndedIn2025();
    env = { ...process.env, HOME: home, TZ: timeZone };
    years = analyze('--years').map((entry) => entry.year);
    app = await App.launch({ display: xvfb.display, home, env: { TZ: timeZone, LANG: 'en_US.UTF-8' } });
  });
  after(async () => {
    await app?.close();
  });

  // From Let's Go! to the finale: the deck and the year to copy are those
  // of the analysis of `year`.
  async function runYear(year) {
    const record = analyze('--year', String(year));
    await app.pressKey(Key.ENTER);
    await app.waitFor(deckAt(0), 50_000);
    const cards = await app.execute(READ_CARDS, ['badge', 'card-stat']);
    assert.deepEqual(cards[0].texts.badge, [`✨ ${year} ✨`]);
    assert.deepEqual(partsOf(cards, 'This year, you sent', 'card-stat'), [enUS(record.totalMessagesSent)]);
    // The generator made this home: the deck says its history is made up.
    assert.equal(await app.execute("return document.getElementById('bloomed-source').textContent"),
      "Made-up history: nobody's real messages");

    await app.pressKey(Key.END);
    await app.waitFor(deckAt(cards.length - 1));
    await app.waitFor(DECK_SETTLED);
    await app.execute("document.querySelector('.bloomed-card.active .copy-my-year').scrollIntoView({ block: 'nearest' })");
    await app.click('.bloomed-card.active .copy-my-year');
    // The hour's wording is the page suite's; here, that the year's figures
    // reach the clipboard.
    const copied = await app.pasteClipboard();
    assert.ok(copied.startsWith(`My ${year} in messages: ${enUS(record.totalMessagesSent)} sent to ` +
      `${enUS(record.uniqueContacts)} people · `), copied);
    assert.ok(copied.includes(' · peak hour '), copied);
    assert.ok(copied.endsWith(` · top emoji ${record.topEmojis[0].emoji} — ${shareAddress()}`), copied);
    return cards.map((card) => card.name);
  }

  test('the welcome screen offers the years with messages, newest first, and opens on 2025', async () => {
    const current = await app.execute('return YEAR');
    assert.ok(current > 2025, `the page's clock reads ${current}`);
    assert.equal(years[0], 2025);
    assert.ok(years.includes(2024));
    assert.deepEqual(await app.waitFor(`(() => { ${WELCOME} })()`), { offered: [current, ...years], chosen: 2025 });
    assert.equal(await app.waitFor("document.getElementById('btn-get-started').textContent.includes('made-up') && " +
      "document.getElementById('btn-get-started').textContent"), 'See a made-up year →');
  });

  test("Let's Go! makes 2025's deck; 2024, chosen with the keyboard, makes 2024's", async () => {
    assert.equal(await app.execute('return document.activeElement.id'), 'btn-get-started');
    await runYear(2025);

    await app.pressKey(Key.ESCAPE);
    await app.waitFor("document.querySelector('#screen-welcome.active') && document.activeElement.id === 'btn-get-started'");
    // Back past the gentle switch to the year.
    const back = () => app.session.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
    await back();
    assert.equal(await app.execute('return document.activeElement.id'), 'gentle-mode');
    await back();
    assert.equal(await app.execute('return document.activeElement.id'), 'year-select');
    await app.pressKey(Key.ARROW_DOWN);
    assert.deepEqual(await app.execute(WELCOME), { offered: [await app.execute('return YEAR'), ...years], chosen: 2024 });
    await app.pressKey(Key.TAB);
    await app.pressKey(Key.TAB);
    assert.equal(await app.execute('return document.activeElement.id'), 'btn-get-started');
    full2024 = await runYear(2024);
  });

  test('"Skip the sad cards", switched on with the keyboard, leaves them out of the next run', async () => {
    await app.pressKey(Key.ESCAPE);
    await app.waitFor("document.querySelector('#screen-welcome.active') && document.activeElement.id === 'btn-get-started'");
    await app.session.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
    await app.pressKey(Key.SPACE);
    assert.equal(await app.execute("return document.getElementById('gentle-mode').checked"), true);
    await app.pressKey(Key.TAB);
    const gentle = await runYear(2024);
    // Which cards are sad is the page suite's; here, that the switch reaches the run.
    const sad = ['You got left on read', 'The graveyard'];
    assert.deepEqual(sad.filter((name) => full2024.includes(name)), sad);
    assert.deepEqual(sad.filter((name) => gentle.includes(name)), []);
    assert.deepEqual(gentle, full2024.filter((name) => gentle.includes(name)), 'the rest in the same order');
  });
});
