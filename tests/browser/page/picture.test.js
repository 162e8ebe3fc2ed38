// A card as a picture, the page's side: every card has "Save image" and
// "Copy image"; while the host takes the picture the page shows the card
// alone, then puts its controls back and says how it went.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { bridgeCalls, clickAt, launchBrowser, openDeck, settle } from './support.js';
import { emptyYear, fullYear } from './records.js';

let browser;
before(async () => { browser = await launchBrowser(); });
after(() => browser?.close());

// What is drawn at the moment: the strip, the card's tools, the card's size.
const drawn = (page) => page.evaluate(() => {
  const card = document.querySelector('.bloomed-card.active');
  const tools = card.querySelector('.card-tools');
  const nav = document.querySelector('.bloomed-nav');
  return {
    strip: getComputedStyle(nav).display !== 'none',
    tools: getComputedStyle(tools).visibility === 'visible',
    cardFillsWindow: card.getBoundingClientRect().height === innerHeight,
    status: tools.querySelector('.tool-status').textContent,
  };
});
const pictureCalls = async (page) => (await bridgeCalls(page))
  .filter(([name]) => name === 'save_card_image' || name === 'copy_card_image');
const SAVE = '.bloomed-card.active .tool-btn:nth-child(1)';
const COPY = '.bloomed-card.active .tool-btn:nth-child(2)';
const SHOWN = { strip: true, tools: true, cardFillsWindow: false };
const PICTURE = { strip: false, tools: false, cardFillsWindow: true };

test('every card carries the two buttons, at its foot, in every deck', async () => {
  for (const record of [fullYear(), emptyYear()]) {
    const { page, context } = await openDeck(browser, record);
    const tools = await page.evaluate(() => [...document.querySelectorAll('.bloomed-card')].map((card) =>
      `${[...card.querySelectorAll('.card-tools .tool-btn')].map((b) => b.textContent).join(' + ')}` +
      `${card.lastElementChild.classList.contains('card-tools') ? '' : ' (not last)'}`));
    assert.deepEqual(tools, Array(tools.length).fill('Save image + Copy image'));
    await context.close();
  }
});

test('Save image: the card alone while the host works, then the controls back and a word', async (t) => {
  const cases = [
    { name: 'saved', outcome: { result: { saved: true } }, said: 'Saved' },
    { name: 'cancelled', outcome: { result: { saved: false } }, said: '' },
    { name: 'failed', outcome: { error: 'Failed to write the image: Permission denied' }, said: "Couldn't save the image",
      console: ['Failed to save the image: Failed to write the image: Permission denied'] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { page, context, consoleLines } = await openDeck(browser, fullYear(2031), { bridge: { save_card_image: ['hold'] } });
      for (let i = 0; i < 4; i++) await page.keyboard.press('ArrowRight');
      await page.clock.runFor(100);
      await clickAt(page, SAVE);
      assert.deepEqual(await drawn(page), { ...PICTURE, status: '' }, 'hidden at once');
      assert.deepEqual(await pictureCalls(page), [], 'the host waits until the card has been drawn alone');
      await page.clock.runFor(40); // two frames
      assert.deepEqual(await pictureCalls(page), [['save_card_image', { year: 2031, card: 5 }]]);
      assert.deepEqual(await drawn(page), { ...PICTURE, status: '' }, 'still hidden while the host works');
      assert.equal(await page.evaluate(() => state.current), 4, 'the card under the click did not move on');

      // Nothing moves the deck while the picture is taken.
      await page.keyboard.press('ArrowRight');
      await page.keyboard.press('Escape');
      await page.clock.runFor(100);
      assert.equal(await page.evaluate(() => state.current), 4);

      await settle(page, c.outcome);
      assert.deepEqual(await drawn(page), { ...SHOWN, status: c.said });
      assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Save image', 'focus back on the button');
      assert.deepEqual(consoleLines, c.console ?? []);
      await page.clock.runFor(2000);
      assert.equal((await drawn(page)).status, '', 'the word goes after 2000 ms');
      await context.close();
    });
  }
});

test('Copy image: the same moment alone, no arguments, a word for each outcome', async (t) => {
  const cases = [
    { name: 'copied', outcome: { result: null }, said: 'Image copied' },
    { name: 'failed', outcome: { error: 'Command copy_card_image not found' }, said: "Couldn't copy the image",
      console: ['Failed to copy the image: Command copy_card_image not found'] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { page, context, consoleLines } = await openDeck(browser, fullYear(2031), { bridge: { copy_card_image: ['hold'] } });
      await page.keyboard.press('End');
      await page.clock.runFor(100);
      await clickAt(page, COPY);
      await page.clock.runFor(40);
      assert.deepEqual(await pictureCalls(page), [['copy_card_image', {}]]);
      assert.deepEqual(await drawn(page), { ...PICTURE, status: '' });
      await settle(page, c.outcome);
      assert.deepEqual(await drawn(page), { ...SHOWN, status: c.said });
      assert.deepEqual(consoleLines, c.console ?? []);
      await context.close();
    });
  }
});

test('by keyboard, and a second press while the first is pending is ignored', async () => {
  const { page, context } = await openDeck(browser, fullYear(2031), {
    bridge: { save_card_image: ['hold'], copy_card_image: [{ result: null }] },
  });
  await page.evaluate(() => document.querySelector('.bloomed-card.active').focus());
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Save image');
  await page.keyboard.press('Enter');
  await page.clock.runFor(40);
  await page.evaluate(() => document.querySelector('.bloomed-card.active .tool-btn:nth-child(2)').click());
  await page.clock.runFor(40);
  assert.deepEqual(await pictureCalls(page), [['save_card_image', { year: 2031, card: 1 }]]);
  await settle(page, { result: { saved: true } });
  assert.deepEqual(await drawn(page), { ...SHOWN, status: 'Saved' });
  await context.close();
});

// What the document is while a sized picture is taken: its size, the card's
// place and whether all of its parts lie inside the picture, and the names.
const sizedMoment = (page) => page.evaluate(() => {
  const card = document.querySelector('.bloomed-card.active');
  const box = card.getBoundingClientRect();
  const parts = [...card.querySelectorAll('*')].filter((node) => !node.closest('.card-tools') && node.getClientRects().length > 0);
  const outside = parts.filter((node) => {
    const r = node.getBoundingClientRect();
    return r.left < -0.5 || r.top < -0.5 || r.right > box.width + 0.5 || r.bottom > box.height + 0.5;
  });
  return {
    document: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
    card: [box.left, box.top, box.width, box.height].map(Math.round),
    cutOff: outside.map((node) => node.className || node.localName),
    overflows: card.scrollHeight > card.clientHeight + 1,
    names: [...card.querySelectorAll('.card-name, .top-name, .share-contact-name')].map((node) => node.textContent),
  };
});

test('a story or a square: the card alone at exactly that size, nothing cut off, names as chosen', async (t) => {
  const cases = [
    // [size, card (from 1), names choice, expected names]
    ['story', 6, 'first', [1080, 1920], ['Alexandra', 'Bartholomew', 'Christopher', 'Dana', 'Evelyn']],
    ['square', 6, 'initials', [1080, 1080], ['A.M.J.', 'B.K.', 'C.V.', 'D.W.', 'E.C.']],
    // The tallest card, in the smallest picture.
    ['square', 27, 'full', [1080, 1080],
      ['Alexandra Maria Johnson', 'Bartholomew Kim', 'Christopher Vale', 'Dana Whitley', 'Evelyn Carter']],
  ];
  for (const [size, number, names, [width, height], shown] of cases) {
    await t.test(`${size}, card ${number}, ${names}`, async () => {
      // A small window: the picture's size is its own.
      const { page, context } = await openDeck(browser, fullYear(2031), {
        bridge: { save_card_image: ['hold'] }, viewport: { width: 360, height: 560 },
      });
      await page.evaluate((n) => goTo(n - 1), number);
      await page.clock.runFor(100);
      const before = await page.evaluate(() => [...document.querySelectorAll('.bloomed-card.active [data-person]')].map((n) => n.textContent));
      // Chosen on this card by keyboard; every card's choice follows.
      await page.focus('.bloomed-card.active select.picture-size');
      await page.selectOption('.bloomed-card.active select.picture-size', size);
      await page.selectOption('.bloomed-card.active select.picture-names', names);
      assert.deepEqual(await page.evaluate(() => [...new Set([...document.querySelectorAll('select.picture-size')].map((s) => s.value))]), [size]);
      assert.equal(await page.evaluate(() => state.current), number - 1, 'choosing does not move the deck');

      await clickAt(page, SAVE);
      await page.clock.runFor(40);
      assert.deepEqual(await pictureCalls(page), [['save_card_image', { year: 2031, card: number, width, height }]]);
      const moment = await sizedMoment(page);
      assert.deepEqual(moment, { document: [width, height], card: [0, 0, width, height], cutOff: [], overflows: false, names: shown });
      // Drawn by the browser at that size: the card's colour, and its words.
      const shot = await page.screenshot({ fullPage: true });
      assert.deepEqual([shot.readUInt32BE(16), shot.readUInt32BE(20)], [width, height]);

      await settle(page, { result: { saved: true } });
      assert.deepEqual(await drawn(page), { ...SHOWN, status: 'Saved' });
      assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.bloomed-card.active [data-person]')].map((n) => n.textContent)),
        before, 'the names on screen are as they were');
      await context.close();
    });
  }
});

test('the window-sized picture shows names as chosen too, and Copy image tells the size', async () => {
  const { page, context } = await openDeck(browser, fullYear(2031), { bridge: { copy_card_image: ['hold'] } });
  await page.evaluate(() => goTo(4));
  await page.clock.runFor(100);
  await page.selectOption('.bloomed-card.active select.picture-names', 'initials');
  await clickAt(page, COPY);
  await page.clock.runFor(40);
  assert.equal(await page.evaluate(() => document.querySelector('.bloomed-card.active .card-name').textContent), 'A.M.J.');
  assert.deepEqual(await pictureCalls(page), [['copy_card_image', {}]]);
  await settle(page, { result: null });
  await page.selectOption('.bloomed-card.active select.picture-size', 'story');
  await clickAt(page, COPY);
  await page.clock.runFor(40);
  assert.deepEqual((await pictureCalls(page))[1], ['copy_card_image', { width: 1080, height: 1920 }]);
  await context.close();
});
