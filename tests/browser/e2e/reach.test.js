// Focus and scrolling in the real app window: Tab on any card leaves that
// card on show, and in a window shorter than the last card every control
// of it comes into view with the wheel and with the keyboard, and works
// when pressed there. The app runs under the bare C locale, where the page
// still groups its numbers.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Key, Origin } from 'selenium-webdriver';

import { App, buildDir, fakeOpener, startXvfb, stopAll } from './harness.js';
import { makeHome } from './fixture.js';

// Nothing slides or fades any more (the screen's slide-in included); only
// the theme's endless animations run.
const SETTLED = 'document.getAnimations().every((a) => a.effect.getComputedTiming().iterations === Infinity)';

// Where the card on show is, whether the strip has moved, what has focus.
const ON_SHOW = `
  const area = document.getElementById('bloomed-cards');
  const card = document.querySelector('.bloomed-card.active');
  const focus = document.activeElement;
  return {
    index: [...area.children].indexOf(card),
    left: Math.round(card.getBoundingClientRect().left),
    scrolled: area.scrollLeft,
    focusOutside: focus !== document.body && !card.contains(focus) && !document.querySelector('.bloomed-nav').contains(focus),
    reachable: [...area.children].filter((c) => !c.inert).length,
  };`;

// The control's middle, and whether it lies wholly inside the card area.
const PLACE = `
  const node = document.querySelector(arguments[0]);
  const r = node.getBoundingClientRect();
  const area = document.getElementById('bloomed-cards').getBoundingClientRect();
  return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2),
           inside: r.top >= area.top && r.bottom <= area.bottom,
           scrolled: document.querySelector('.bloomed-card.active').scrollTop };`;

let xvfb;
before(async () => { xvfb = await startXvfb(); });
after(stopAll);

describe('focus and scrolling in the app window', () => {
  let app;
  let opener;
  let count;
  // WebKitWebDriver turns each wheel action's delta into the difference from
  // the one before in the session, so a steady turn of the wheel is sent as
  // a running total.
  let wheelTotal = 0;
  const wheel = (element, deltaY) => {
    wheelTotal += deltaY;
    return app.session.actions().scroll(0, 0, 0, wheelTotal, element).perform();
  };

  before(async () => {
    const home = makeHome();
    opener = fakeOpener(makeHome('opener-'));
    app = await App.launch({ display: xvfb.display, home, binDir: opener.binDir, env: { LANG: 'C', LC_ALL: 'C' } });
    const year = await app.execute('return YEAR');
    execFileSync(path.join(buildDir, 'chatbloomed-demo-home'),
      [home, '--messages', '20000', '--seed', '5', '--year', String(year), '--dead-group', '300'], { env: { ...process.env, HOME: home } });
    await app.click('#btn-get-started');
    await app.waitFor("document.querySelector('#screen-bloomed.active .bloomed-card.active')", 50_000);
    count = await app.execute('return state.cards.length');
  });
  after(async () => {
    await app?.close();
  });

  test('under the C locale the counts are still grouped', async () => {
    const figure = await app.execute("return document.querySelectorAll('.bloomed-card')[1].querySelector('.card-stat').textContent");
    assert.match(figure, /^\d{1,3}(,\d{3})+$/, `${figure} in a ${await app.execute('return navigator.language')} page`);
  });

  test('Tab on any card leaves that card on show, and only it takes focus', async () => {
    assert.equal(count, 36);
    for (let index = 0; index < count; index += 1) {
      if (index > 0) await app.pressKey(Key.ARROW_RIGHT);
      await app.waitFor(`document.querySelectorAll('.bloomed-card')[${index}].classList.contains('active')`);
      await app.waitFor(SETTLED);
      // Past the card's own controls (its picture choices keep the arrow
      // keys for choosing) into the strip, from where the arrows move the deck.
      for (let tab = 0; tab < 5; tab += 1) await app.pressKey(Key.TAB);
      await app.waitFor(SETTLED);
      assert.deepEqual(await app.execute(ON_SHOW), { index, left: 0, scrolled: 0, focusOutside: false, reachable: 1 },
        `card ${index + 1}`);
    }
  });

  test('at 552×640 Tab brings each control of the last card into view', async () => {
    await app.session.manage().window().setRect({ width: 552, height: 640 });
    await app.waitFor('innerHeight === 640');
    await app.waitFor(SETTLED);
    await app.execute("document.querySelector('.bloomed-card.active').scrollTop = 0; document.querySelector('.bloomed-card.active').focus()");
    const seen = [];
    for (let tab = 0; tab < 12; tab += 1) {
      await app.pressKey(Key.TAB);
      await new Promise((resolve) => setTimeout(resolve, 50));
      const place = await app.execute(`
        const node = document.activeElement;
        const r = node.getBoundingClientRect();
        const area = document.getElementById('bloomed-cards').getBoundingClientRect();
        // Scrolled to the edge, a control may lie a fraction of a pixel over it.
        return { name: node.getAttribute('aria-label') ?? node.textContent, inside: r.top >= area.top && r.bottom <= area.bottom + 0.5 };`);
      seen.push(place);
    }
    assert.deepEqual(seen.map((p) => p.inside), Array(12).fill(true), JSON.stringify(seen));
    assert.deepEqual(seen.slice(-5).map((p) => p.name), ['Start Over', 'Save image', 'Copy image', 'Picture size', 'Names']);
  });

  test('at 552×640 the wheel brings every control of the last card into view, and each works there', async () => {
    const card = await app.find('.bloomed-card.active');
    assert.ok(await app.execute("const c = document.querySelector('.bloomed-card.active'); return c.scrollHeight > c.clientHeight"),
      'the last card is taller than its area');

    const controls = [
      ...[1, 2, 3, 4, 5].map((row) => `.bloomed-card.active .share-contact:nth-child(${row}) .share-contact-btn`),
      '.bloomed-card.active .copy-link',
      '.bloomed-card.active .copy-my-year',
      '.bloomed-card.active .btn-secondary',
    ];
    opener.clear();
    for (const selector of controls) {
      await app.execute("document.querySelector('.bloomed-card.active').scrollTop = 0");
      let place = await app.execute(PLACE, selector);
      for (let turn = 0; turn < 20 && !place.inside; turn += 1) {
        await wheel(card, 60);
        await new Promise((resolve) => setTimeout(resolve, 50));
        place = await app.execute(PLACE, selector);
      }
      assert.ok(place.inside, `${selector} comes into view with the wheel`);
      if (selector.endsWith('.btn-secondary')) assert.ok(place.scrolled > 0, 'Start Over lies below the fold at first');
      await app.session.actions().move({ x: place.x, y: place.y, origin: Origin.VIEWPORT }).click().perform();
      if (selector.endsWith('.btn-secondary')) break;
      await app.waitFor(`document.querySelector(${JSON.stringify(selector)}).classList.contains('copied')`, 5_000);
    }
    assert.equal(await app.waitFor("document.querySelector('#screen-welcome.active') && 'welcome'"), 'welcome', 'Start Over');
    assert.equal((await opener.waitForCalls(5)).length, 5, 'each Send opened its conversation');
  });
});
