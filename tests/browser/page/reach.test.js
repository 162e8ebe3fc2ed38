// Every control of every screen and of the last card can be reached and
// pressed in the app's window and in smaller ones: scrolled to with the
// wheel and clicked, or tabbed to and pressed with Enter. Nothing lies on
// top of a control, not even the decorative shapes.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { ACCESS, activeScreen, bridgeCalls, launchBrowser, openDeck, openPage } from './support.js';
import { fullYear } from './records.js';

let browser;
before(async () => { browser = await launchBrowser(); });
after(() => browser?.close());

const WINDOWS = [{ width: 552, height: 828 }, { width: 552, height: 640 }, { width: 360, height: 560 }];
const DENIED = { result: { hasAccess: false, reason: 'permission_denied' } };

const settled = (page) => page.waitForFunction(() => document.getAnimations().every((a) => !(a instanceof CSSTransition)));

// Wheels down from the top over the middle of the window until the control
// lies wholly inside the window, then clicks its middle. The shapes are
// made hit-testable for the moment, so that one drawn over the control
// would take the click and fail the check.
async function wheelAndClick(page, selector) {
  await page.evaluate(() => {
    window.scrollTo(0, 0);
    for (const card of document.querySelectorAll('.bloomed-card')) card.scrollTop = 0;
  });
  const { width, height } = page.viewportSize();
  await page.mouse.move(width / 2, height / 2);
  let inside = false;
  for (let turn = 0; turn < 40 && !inside; turn++) {
    inside = await page.locator(selector).evaluate((node) => {
      const r = node.getBoundingClientRect();
      const bottom = document.querySelector('#screen-bloomed.active .bloomed-cards')?.getBoundingClientRect().bottom ?? innerHeight;
      return r.top >= 0 && r.bottom <= bottom && r.left >= 0 && r.right <= innerWidth;
    });
    if (!inside) {
      await page.mouse.wheel(0, 80);
      await page.waitForTimeout(30);
    }
  }
  assert.ok(inside, `${selector} comes into view with the wheel`);
  const hit = await page.locator(selector).evaluate((node) => {
    for (const shape of document.querySelectorAll('.shape')) shape.style.pointerEvents = 'auto';
    const r = node.getBoundingClientRect();
    const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    for (const shape of document.querySelectorAll('.shape')) shape.style.pointerEvents = '';
    return node.contains(top) ? 'the control' : `${top?.className}`;
  });
  assert.equal(hit, 'the control', `${selector} is the topmost thing at its middle`);
  const box = await page.locator(selector).boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
}

// Tabs from the start of the screen (or card) until the control has focus;
// it must then lie inside the window, and Enter presses it.
async function tabAndPress(page, selector) {
  await page.evaluate(() => (document.querySelector('.bloomed-card.active') ?? document.querySelector('.screen.active')).focus());
  let reached = false;
  for (let turn = 0; turn < 12 && !reached; turn++) {
    await page.keyboard.press('Tab');
    reached = await page.locator(selector).evaluate((node) => node === document.activeElement);
  }
  assert.ok(reached, `Tab reaches ${selector}`);
  const inside = await page.locator(selector).evaluate((node) => {
    const r = node.getBoundingClientRect();
    const bottom = document.querySelector('#screen-bloomed.active .bloomed-cards')?.getBoundingClientRect().bottom ?? innerHeight;
    // Scrolled to the edge, a control may lie a fraction of a pixel over it.
    return r.top >= 0 && r.bottom <= bottom + 0.5;
  });
  assert.ok(inside, `${selector} is scrolled into view when focused`);
  await page.keyboard.press('Enter');
}

for (const viewport of WINDOWS) {
  const size = `${viewport.width}×${viewport.height}`;

  test(`every screen's controls at ${size}, by wheel and by keyboard`, async (t) => {
    for (const [way, press] of [['wheel', wheelAndClick], ['keyboard', tabAndPress]]) {
      await t.test(way, async () => {
        const { page, context } = await openPage(browser, {
          viewport,
          bridge: {
            check_permissions: [DENIED, DENIED, { error: 'gone' }],
            open_system_settings: [{ result: null }],
          },
        });
        await press(page, '#btn-get-started');
        assert.equal(await activeScreen(page), 'screen-permission');
        await press(page, '#btn-open-settings');
        await press(page, '#btn-try-again');
        assert.equal(await activeScreen(page), 'screen-permission');
        await press(page, '#btn-try-again');
        assert.equal(await activeScreen(page), 'screen-error');
        await press(page, '#btn-retry');
        assert.equal(await activeScreen(page), 'screen-welcome');
        assert.deepEqual((await bridgeCalls(page)).map(([name]) => name),
          ['list_years', 'describe_home', 'check_permissions', 'open_system_settings', 'check_permissions', 'check_permissions']);
        await context.close();
      });
    }
  });

  test(`every control of the last card at ${size}, by wheel and by keyboard`, async (t) => {
    for (const [way, press] of [['wheel', wheelAndClick], ['keyboard', tabAndPress]]) {
      await t.test(way, async () => {
        const { page, context } = await openDeck(browser, fullYear(), {
          viewport,
          bridge: { open_imessage: [{ result: null }], save_card_image: [{ result: { saved: true } }], copy_card_image: [{ result: null }] },
        });
        await page.keyboard.press('End');
        await page.clock.runFor(100);
        await settled(page);
        for (let row = 1; row <= 5; row++) {
          const send = `.bloomed-card.active .share-contact:nth-child(${row}) .share-contact-btn`;
          await press(page, send);
          await page.waitForFunction((s) => document.querySelector(s).classList.contains('copied'), send);
        }
        for (const copy of ['.bloomed-card.active .copy-link', '.bloomed-card.active .copy-my-year']) {
          await press(page, copy);
          await page.waitForFunction((s) => document.querySelector(s).classList.contains('copied'), copy);
        }
        // The picture's two frames pass on the page's clock.
        for (const [tool, said] of [[1, 'Saved'], [2, 'Image copied']]) {
          await press(page, `.bloomed-card.active .card-tools .tool-btn:nth-child(${tool})`);
          await page.clock.runFor(50);
          await page.waitForFunction((text) => document.querySelector('.bloomed-card.active .tool-status').textContent === text, said);
        }
        await press(page, '.bloomed-card.active .btn-secondary');
        assert.equal(await activeScreen(page), 'screen-welcome');
        await context.close();
      });
    }
  });
}

test('a screen that fits stays centred; one that does not starts at the top', async () => {
  // Without the slide-in, so the screen is measured where it rests.
  const { page, context } = await openPage(browser, { viewport: { width: 552, height: 1200 }, reducedMotion: 'reduce' });
  const gaps = () => page.evaluate(() => {
    const r = document.querySelector('#screen-welcome').getBoundingClientRect();
    return [Math.round(r.top), Math.round(document.documentElement.scrollHeight - r.bottom)];
  });
  const [above, below] = await gaps();
  assert.ok(Math.abs(above - below) <= 1 && above > 100, `centred: ${above} above, ${below} below`);
  await page.setViewportSize({ width: 360, height: 400 });
  assert.deepEqual((await gaps())[0], 24, 'starts after the page padding, nothing above the top');

  // A deck card too: the finale in a short window starts at its top.
  await context.close();
  const deck = await openDeck(browser, fullYear(), { viewport: { width: 360, height: 400 } });
  await deck.page.keyboard.press('End');
  await deck.page.clock.runFor(100);
  await settled(deck.page);
  const top = await deck.page.evaluate(() => {
    const card = document.querySelector('.bloomed-card.active');
    return card.firstElementChild.getBoundingClientRect().top - card.getBoundingClientRect().top;
  });
  assert.equal(top, 32, 'the first part sits at the card padding');
  await deck.context.close();
});
