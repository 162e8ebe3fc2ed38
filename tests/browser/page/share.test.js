// The last card's buttons: Copy Link, Send to a top contact, Start Over.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { activeScreen, bridgeCalls, builtShareUrl, clickAt, launchBrowser, openDeck, openPage, settle } from './support.js';
import { fullYear, quietYear } from './records.js';

let browser;
before(async () => { browser = await launchBrowser(); });
after(() => browser?.close());

const SHARE_URL = builtShareUrl();
const SHARE_MESSAGE = 'Just got my Chatbloomed! 🎉 See yours at ' + SHARE_URL;

async function openFinale(options = {}) {
  const opened = await openDeck(browser, fullYear(), options);
  const count = await opened.page.evaluate(() => state.cards.length);
  for (let i = 1; i < count; i++) await opened.page.keyboard.press('ArrowRight');
  await opened.page.clock.runFor(100);
  return opened;
}

const clipboard = (page) => page.evaluate(() => navigator.clipboard.readText());
const button = (page, selector) => page.evaluate((s) => {
  const node = document.querySelector(s);
  return `${node.textContent}${node.classList.contains('copied') ? ' [copied]' : ''}`;
}, selector);
const sendButton = (row) => `.bloomed-card.active .share-contact:nth-child(${row}) .share-contact-btn`;
const COPY = '.bloomed-card.active .copy-link';
// Clipboard writes settle in real time, not on the page's fake clock, and the
// page starts its timers only once a write has settled: wait for that before
// moving the clock, or a busy machine makes the timers late.
async function clickAndCopy(page, selector) {
  await page.evaluate(() => {
    if (window.__settledWrites !== undefined) return;
    window.__settledWrites = 0;
    const write = navigator.clipboard.writeText.bind(navigator.clipboard);
    navigator.clipboard.writeText = (text) => write(text).finally(() => { window.__settledWrites++; });
  });
  const before = await page.evaluate(() => window.__settledWrites);
  // A click can land while the card is still sliding in and miss; a write
  // takes milliseconds, so after a second without one, click again.
  for (let attempt = 0; attempt < 3; attempt++) {
    await clickAt(page, selector);
    for (let tries = 0; tries < 100; tries++) {
      if (await page.evaluate(() => window.__settledWrites) > before) return;
      await new Promise((done) => setTimeout(done, 10));
    }
  }
  throw new Error(`clicking ${selector} wrote nothing to the clipboard`);
}
const imessageCalls = async (page) => (await bridgeCalls(page)).filter(([name]) => name === 'open_imessage');

test('Copy Link puts the share address alone on the clipboard and resets after 2000 ms', async () => {
  const { page, context } = await openFinale();
  await page.evaluate(() => navigator.clipboard.writeText('something else'));
  await clickAndCopy(page, COPY);
  assert.equal(await clipboard(page), SHARE_URL);
  assert.equal(await button(page, COPY), '✓ Copied! [copied]');

  await page.clock.runFor(1500);
  await clickAndCopy(page, COPY); // a second press runs its own reset
  await page.clock.runFor(499);
  assert.equal(await button(page, COPY), '✓ Copied! [copied]');
  await page.clock.runFor(1);
  assert.equal(await button(page, COPY), '📋 Copy Link', 'the first press resets at its own time');
  await page.clock.runFor(1500);
  assert.equal(await button(page, COPY), '📋 Copy Link');
  assert.equal((await page.evaluate(() => state.current)) + 1, await page.evaluate(() => state.cards.length), 'still on the last card');
  await context.close();
});

test('Send copies the share message, waits 300 ms, opens the conversation, and resets 2000 ms after', async (t) => {
  const cases = [
    { row: 1, identifier: '+15551234567' },
    { row: 2, identifier: 'bart@example.com' },
    { row: 5, identifier: '' }, // no identifier: the call still goes out, with an empty text
  ];
  for (const { row, identifier } of cases) {
    await t.test(`row ${row}`, async () => {
      const { page, context } = await openFinale({ bridge: { open_imessage: ['hold'] } });
      await clickAndCopy(page, sendButton(row));
      assert.equal(await clipboard(page), SHARE_MESSAGE);
      assert.equal(await button(page, sendButton(row)), 'Copied! [copied]');
      await page.clock.runFor(299);
      assert.deepEqual(await imessageCalls(page), []);
      await page.clock.runFor(1);
      assert.deepEqual(await imessageCalls(page), [['open_imessage', { phoneOrEmail: identifier }]]);

      await page.clock.runFor(5000); // the conversation is still opening
      assert.equal(await button(page, sendButton(row)), 'Copied! [copied]');
      await settle(page, { result: null });
      await page.clock.runFor(1999);
      assert.equal(await button(page, sendButton(row)), 'Copied! [copied]');
      await page.clock.runFor(1);
      assert.equal(await button(page, sendButton(row)), 'Send →');
      assert.equal(await button(page, sendButton(row === 1 ? 2 : 1)), 'Send →', 'other rows untouched');
      await context.close();
    });
  }
});

test('a failed conversation hand-off leaves the message on the clipboard and says so on the console', async () => {
  const error = 'Command open_imessage not allowed by ACL';
  const { page, context, consoleLines } = await openFinale({ bridge: { open_imessage: [{ error }] } });
  await page.evaluate(() => navigator.clipboard.writeText('something else'));
  await clickAndCopy(page, sendButton(3));
  await page.clock.runFor(300);
  assert.deepEqual(await imessageCalls(page), [['open_imessage', { phoneOrEmail: '+15557654321' }]]);
  assert.deepEqual(consoleLines, ['Failed to open iMessage: ' + error]);
  assert.equal(await clipboard(page), SHARE_MESSAGE);
  assert.equal(await button(page, sendButton(3)), 'Copied! [copied]');
  await page.clock.runFor(1999);
  assert.equal(await button(page, sendButton(3)), 'Copied! [copied]');
  await page.clock.runFor(1);
  assert.equal(await button(page, sendButton(3)), 'Send →');
  assert.equal(await activeScreen(page), 'screen-bloomed');
  await context.close();
});

test('a clipboard that refuses changes nothing on screen and opens nothing', async () => {
  const { page, context } = await openFinale({ clipboard: 'refuse', bridge: { open_imessage: [{ result: null }] } });
  await clickAt(page, COPY);
  await clickAt(page, sendButton(1));
  await page.clock.runFor(300);
  assert.equal(await button(page, COPY), '📋 Copy Link');
  assert.equal(await button(page, sendButton(1)), 'Send →');
  await page.clock.runFor(3000);
  assert.equal(await button(page, sendButton(1)), 'Send →');
  assert.deepEqual(await imessageCalls(page), []);
  await context.close();
});

test('two people of one name get Send buttons that say which is which', async () => {
  const record = fullYear();
  record.topContacts[1] = { ...record.topContacts[3], identifier: '+15550100002', displayName: 'Dana Whitley' };
  const { page, context } = await openFinale({ bridge: { analyze_messages: [{ result: record }] } });
  const names = await page.evaluate(() => [...document.querySelectorAll('.bloomed-card.active .share-contact-btn')]
    .map((node) => node.getAttribute('aria-label')));
  assert.deepEqual(names, [
    'Send to Alexandra Maria Johnson', 'Send to Dana Whitley (#2)', 'Send to Christopher Vale',
    'Send to Dana Whitley (#4)', 'Send to Evelyn Carter',
  ]);
  await context.close();
});

test('Start Over goes back to the welcome screen and calls nothing', async () => {
  const { page, context } = await openFinale();
  const before = (await bridgeCalls(page)).length;
  await clickAt(page, '.bloomed-card.active .btn-secondary');
  assert.equal(await activeScreen(page), 'screen-welcome');
  assert.equal((await bridgeCalls(page)).length, before);
  await context.close();
});

test('the share buttons keep their width, and the line under the list says what to do', async () => {
  const { page, context } = await openFinale({ bridge: { open_imessage: [{ result: null }] } });
  const widths = () => page.evaluate(() =>
    // Laid-out widths: the copy button grows under the pointer.
    [...document.querySelectorAll('.bloomed-card.active button')].map((b) => b.offsetWidth));
  const status = () => page.evaluate(() => document.querySelector('.bloomed-card.active .share-status').textContent);
  await page.waitForFunction(() => document.getAnimations().every((a) => !(a instanceof CSSTransition)));
  const before = await widths();
  assert.equal(await status(), '');

  await clickAndCopy(page, sendButton(2));
  await clickAndCopy(page, COPY);
  assert.equal(await button(page, sendButton(2)), 'Copied! [copied]');
  assert.equal(await button(page, COPY), '✓ Copied! [copied]');
  assert.equal(await status(), 'Message copied — paste it in Messages');
  assert.equal(await page.evaluate(() => document.querySelector('.share-status').getAttribute('role')), 'status');
  assert.deepEqual(await widths(), before);

  await page.clock.runFor(2300);
  assert.equal(await button(page, sendButton(2)), 'Send →');
  assert.equal(await status(), '');
  assert.deepEqual(await widths(), before);
  await context.close();
});

const MY_YEAR = '.bloomed-card.active .copy-my-year';

test('Copy my year puts the user\'s own year on the clipboard, and resets after 2000 ms', async () => {
  const { page, context } = await openFinale();
  await clickAndCopy(page, MY_YEAR);
  const text = await clipboard(page);
  assert.equal(text, `My 2031 in messages: 12,345 sent to 1,234 people · most messaged Alexandra · peak hour 9 PM · top emoji 😂 — ${SHARE_URL}`);
  assert.equal(await button(page, MY_YEAR), '✓ Copied! [copied]');
  await page.clock.runFor(2000);
  assert.equal(await button(page, MY_YEAR), 'Copy my year');

  // Nobody else is in it: the #1 person by first name alone (the names
  // choice's default), no other name, no handle, no group, and no word of
  // the user's own texts (a word may be a name).
  const record = fullYear();
  const groups = record.groupChatInsights;
  const others = [
    ...record.topContacts.flatMap((c) => [c.displayName, c.identifier]),
    record.leftOnReadKing.displayName, record.youGhostedMost.displayName,
    ...['mostActive', 'yourTopGroup', 'theCarrier', 'theLurker', 'graveyard'].map((award) => groups[award].name),
    ...record.topWords.map((entry) => entry.word),
  ];
  const pieces = others.flatMap((other) => [other, ...other.split(/[\s@.]+/), other.replace(/\D/g, '')])
    .filter((piece) => piece.length >= 3);
  assert.ok(pieces.length > 30);
  assert.deepEqual(pieces.filter((piece) => text.toLowerCase().includes(piece.toLowerCase())), ['Alexandra']);
  await context.close();
});

test('Copy my year leaves out what the year does not have, and counts in the singular', async (t) => {
  const { page, context } = await openPage(browser);
  const cases = [
    ['a single message', { ...quietYear(2031), messagesByHour: { 7: 1 }, peakHour: 7 },
      `My 2031 in messages: 1 sent to 1 person · peak hour 7 AM — ${SHARE_URL}`],
    ['no emoji', { ...fullYear(), topEmojis: [] },
      `My 2031 in messages: 12,345 sent to 1,234 people · most messaged Alexandra · peak hour 9 PM — ${SHARE_URL}`],
    ['no hours', { ...fullYear(), messagesByHour: {} },
      `My 2031 in messages: 12,345 sent to 1,234 people · most messaged Alexandra · top emoji 😂 — ${SHARE_URL}`],
    ['nothing sent, only received', { ...fullYear(), totalMessagesSent: 0, topEmojis: [] },
      `My 2031 in messages: most messaged Alexandra · peak hour 9 PM — ${SHARE_URL}`],
    ['sent, nobody counted', { ...fullYear(), uniqueContacts: 0 },
      `My 2031 in messages: 12,345 sent · most messaged Alexandra · peak hour 9 PM · top emoji 😂 — ${SHARE_URL}`],
    ['nothing at all to tell', { ...quietYear(2031), totalMessagesSent: 0 }, `My 2031 in messages — ${SHARE_URL}`],
  ];
  for (const [name, record, expected] of cases) {
    await t.test(name, async () => {
      assert.equal(await page.evaluate((r) => myYearText(deckFacts(r)), record), expected);
    });
  }
  await context.close();
});

test('Copy my year writes numbers as the cards do', async () => {
  const { page, context } = await openPage(browser, { locale: 'de-DE' });
  assert.equal(await page.evaluate((r) => myYearText(deckFacts(r)), fullYear()),
    `My 2031 in messages: 12.345 sent to 1.234 people · most messaged Alexandra · peak hour 9 PM · top emoji 😂 — ${SHARE_URL}`);
  await context.close();
});

test('Copy my year names the #1 person as the names choice says, never by a handle', async (t) => {
  const { page, context } = await openPage(browser);
  const withFirst = (displayName) => ({ ...fullYear(), topContacts: [{ ...fullYear().topContacts[0], displayName }] });
  const cases = [
    ['first names', 'Alexandra Maria Johnson', 'first', ' · most messaged Alexandra'],
    ['full names', 'Alexandra Maria Johnson', 'full', ' · most messaged Alexandra Maria Johnson'],
    ['initials', 'Alexandra Maria Johnson', 'initials', ' · most messaged A.M.J.'],
    ['initials of a lower-case, accented name', 'élodie de la cruz', 'initials', ' · most messaged É.D.L.C.'],
    // A contact without a name shows as its handle: that stays private.
    ['a phone number, first names', '+1 (555) 123-4567', 'first', ''],
    ['a phone number, initials', '+15551234567', 'initials', ''],
    ['an address, first names', 'sam@example.com', 'first', ''],
    ['no name at all', '', 'full', ''],
  ];
  for (const [name, displayName, form, person] of cases) {
    await t.test(name, async () => {
      assert.equal(await page.evaluate(([r, f]) => myYearText(deckFacts(r), f), [withFirst(displayName), form]),
        `My 2031 in messages: 12,345 sent to 1,234 people${person} · peak hour 9 PM · top emoji 😂 — ${SHARE_URL}`);
    });
  }
  await context.close();
});
