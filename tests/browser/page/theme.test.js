// The look: the palette as drawn, fonts in the built page, and layouts that
// keep every card's content inside the window, in the app's window and a
// small one.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { ACCESS, launchBrowser, openDeck, openPage, settle } from './support.js';
import { fullYear, newerParts } from './records.js';

let browser;
before(async () => { browser = await launchBrowser(); });
after(() => browser?.close());

test('palette as drawn', async () => {
  const { page, context } = await openPage(browser);
  const drawn = await page.evaluate(() => {
    const pick = (selector, ...properties) => {
      const style = getComputedStyle(document.querySelector(selector));
      return properties.map((p) => style[p]).join(' | ');
    };
    return {
      body: pick('body', 'backgroundColor', 'overflow', 'userSelect'),
      card: pick('#screen-welcome .card', 'backgroundColor', 'borderTop', 'boxShadow'),
      badge: pick('.badge', 'backgroundColor', 'transform', 'textTransform'),
      primary: pick('#btn-get-started', 'backgroundColor', 'color', 'boxShadow', 'textTransform'),
      screen: pick('#screen-welcome', 'maxWidth'),
    };
  });
  assert.deepEqual(drawn, {
    body: 'rgb(255, 107, 157) | visible | none',
    card: 'rgb(254, 254, 254) | 3px solid rgb(26, 26, 26) | rgb(26, 26, 26) 6px 6px 0px 0px',
    // rotate(-2deg)
    badge: 'rgb(255, 217, 61) | matrix(0.999391, -0.0348995, 0.0348995, 0.999391, 0, 0) | uppercase',
    primary: 'rgb(255, 71, 87) | rgb(254, 254, 254) | rgb(26, 26, 26) 4px 4px 0px 0px | uppercase',
    screen: '420px',
  });
  await context.close();
});

test('summary tiles carry their own colours', async () => {
  const { page, context } = await openDeck(browser, fullYear());
  const tiles = await page.evaluate(() =>
    [...document.querySelectorAll('.stat-card')].map((tile) => getComputedStyle(tile).backgroundColor));
  // blue, yellow, green, purple
  assert.deepEqual(tiles, ['rgb(107, 203, 255)', 'rgb(255, 217, 61)', 'rgb(74, 222, 128)', 'rgb(192, 132, 252)']);
  await context.close();
});

// Everything drawn inside a card stays within the card's width, and nothing
// starts above its top, where no scrolling could reach it; text wider than
// its box is allowed only where it ends in an ellipsis.
function horizontalOverflow(scope) {
  const problems = [];
  for (const [label, container] of scope()) {
    const box = container.getBoundingClientRect();
    for (const node of container.querySelectorAll('*')) {
      const r = node.getBoundingClientRect();
      if (r.width === 0) continue;
      const name = `${label} ${node.getAttribute('class') || node.tagName}`;
      // A few pixels for tilted badges and tiles.
      if (r.left < box.left - 4 || r.right > box.right + 4) {
        problems.push(`${name} spans ${Math.round(r.left)}..${Math.round(r.right)} in ${Math.round(box.left)}..${Math.round(box.right)}`);
      }
      if (r.top < box.top - 4) problems.push(`${name} starts at ${Math.round(r.top)}, above ${Math.round(box.top)}`);
      // Drawings are not boxes of text: their parts are held inside by the bounds above.
      if (node instanceof SVGElement) continue;
      if (node.clientWidth > 0 && node.scrollWidth > node.clientWidth + 1 && getComputedStyle(node).textOverflow !== 'ellipsis') {
        problems.push(`${name} holds ${node.scrollWidth}px of text in ${node.clientWidth}px`);
      }
    }
  }
  return problems;
}

// Every card, the newer parts' included.
const everyCard = () => ({ ...fullYear(), ...newerParts() });

const longNames = () => {
  const record = everyCard();
  record.topContacts[0].displayName = 'Wolfeschlegelsteinhausen';
  record.topContacts[1].displayName = 'WWWWWWWWWWWWWWW';
  record.youGhostedMost.displayName = 'MMMMMMMMMMMMMMMMMMMM';
  record.groupChatInsights.graveyard.name = 'Supercalifragilisticexpialidocious';
  record.longestStreak.displayName = 'Wolfeschlegelsteinhausen';
  record.starts.startsMost.displayName = 'MMMMMMMMMMMMMMMMMMMM';
  record.totalMessagesSent = 9876543;
  return record;
};

test('nothing spills sideways, in the app window and smaller ones', async (t) => {
  for (const viewport of [{ width: 552, height: 828 }, { width: 552, height: 640 }, { width: 360, height: 560 }]) {
    for (const [name, record] of [['every card', everyCard()], ['long names', longNames()]]) {
      await t.test(`${name} at ${viewport.width}×${viewport.height}`, async () => {
        const { page, context } = await openDeck(browser, record, { viewport, reducedMotion: 'reduce' });
        const problems = await page.evaluate(`(${horizontalOverflow})(() =>
          [...document.querySelectorAll('#bloomed-cards .bloomed-card')].map((card, i) => ['card ' + (i + 1), card]))`);
        assert.deepEqual(problems, []);
        // As wide as the app's window, only the last card, with its list of
        // people and its buttons, is taller than the deck and scrolls: the
        // picture tools cost every other card one short line.
        if (viewport.width === 552 && name === 'every card') {
          assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#bloomed-cards .bloomed-card')]
            .filter((card) => card.scrollHeight > card.clientHeight + 1).map((card) => card.getAttribute('aria-label'))),
          ["That's a wrap! Wanna share the app?"]);
        }

        const screens = [];
        for (const screen of ['welcome', 'permission', 'loading', 'error']) {
          screens.push(...await page.evaluate(`showError('Failed to open database: ' + 'x'.repeat(300));
            showScreen('${screen}');
            (${horizontalOverflow})(() => [['${screen}', document.querySelector('#screen-${screen} .card')]])`));
        }
        assert.deepEqual(screens, []);
        await context.close();
      });
    }
  }
});

// Animations that never end, on the screen and cards in view.
const endless = (page) => page.evaluate(() => document.getAnimations()
  .filter((a) => a.effect.getComputedTiming().iterations === Infinity)
  .map((a) => `${a.animationName} on ${a.effect.target.className}`));

test('with reduced motion nothing loops and the cards change without sliding', async () => {
  const { page, context } = await openDeck(browser, fullYear());
  assert.ok((await endless(page)).length > 0, 'the theme loops without the request');
  await context.close();

  const calm = await openPage(browser, {
    reducedMotion: 'reduce',
    bridge: { check_permissions: [ACCESS], analyze_messages: ['hold'] },
  });
  assert.deepEqual(await endless(calm.page), [], 'welcome');
  await calm.page.keyboard.press('Enter');
  assert.deepEqual(await endless(calm.page), [], 'loading');
  await settle(calm.page, { result: fullYear() });
  await calm.page.clock.runFor(500);
  const cards = () => calm.page.evaluate(() => [...document.querySelectorAll('.bloomed-card')].slice(0, 3).map((card) => {
    const style = getComputedStyle(card);
    return `${style.transform} ${style.opacity}`;
  }));
  for (let i = 0; i < 4; i++) {
    assert.deepEqual(await endless(calm.page), [], `card ${i + 1}`);
    await calm.page.keyboard.press('ArrowRight');
    await calm.page.clock.runFor(100);
  }
  assert.equal(await calm.page.evaluate(() => document.getAnimations().filter((a) => a instanceof CSSAnimation).length), 0);
  // The passed card hands over to the next in place: no card ever moves.
  await calm.page.keyboard.press('ArrowLeft');
  await calm.page.keyboard.press('ArrowLeft');
  await calm.page.keyboard.press('ArrowLeft');
  await calm.page.waitForFunction(() => document.getAnimations().length === 0);
  assert.deepEqual(await cards(), ['none 0', 'none 1', 'none 0']);
  await calm.context.close();
});

test('five emojis sit three over two', async () => {
  for (const viewport of [{ width: 552, height: 828 }, { width: 360, height: 560 }]) {
    const { page, context } = await openDeck(browser, fullYear(), { viewport });
    const rows = await page.evaluate(() => {
      // Laid-out rows, whatever the slide-in is doing to the picture.
      const tops = [...document.querySelectorAll('.emoji-item')].map((cell) => cell.offsetTop);
      return [...new Set(tops)].map((top) => tops.filter((t) => t === top).length);
    });
    assert.deepEqual(rows, [3, 2], `${viewport.width}×${viewport.height}`);
    await context.close();
  }
});

test('a tile alone on the last row sits in the middle, as wide as the others', async (t) => {
  for (const [name, media] of [['one kind', { photos: 3 }], ['three kinds', { photos: 3, videos: 2, links: 1 }]]) {
    await t.test(name, async () => {
      const { page, context } = await openDeck(browser, { ...everyCard(), media }, { reducedMotion: 'reduce' });
      const place = await page.evaluate(() => {
        const card = state.cards.find((c) => c.getAttribute('aria-label') === 'You shared');
        const grid = card.querySelector('.stats-grid').getBoundingClientRect();
        const tiles = [...card.querySelectorAll('.stat-card')].map((tile) => tile.getBoundingClientRect());
        const last = tiles.at(-1);
        return { offCentre: Math.round(Math.abs(last.left + last.width / 2 - (grid.left + grid.width / 2))),
          widths: new Set([...card.querySelectorAll('.stat-card')].map((tile) => tile.offsetWidth)).size };
      });
      assert.deepEqual(place, { offCentre: 0, widths: 1 });
      await context.close();
    });
  }
});

test('feature rows are not buttons: they do not lift under the pointer', async () => {
  const { page, context } = await openPage(browser);
  const look = () => page.evaluate(() => {
    const style = getComputedStyle(document.querySelector('.feature'));
    return `${style.transform} ${style.boxShadow}`;
  });
  const before = await look();
  await page.hover('.feature');
  assert.equal(await look(), before);
  await context.close();
});
