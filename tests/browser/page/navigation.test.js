// Stepping through the deck by keys and clicks, the 100 ms activation, and
// the deck progress bar.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { activeScreen, bridgeCalls, clickAt, launchBrowser, openDeck } from './support.js';
import { fullYear, quietYear } from './records.js';

let browser;
before(async () => { browser = await launchBrowser(); });
after(() => browser?.close());

// Each card's state: 'on' (active), 'passed' (exit), 'waiting' (neither).
const deckState = (page) => page.evaluate(() => ({
  current: state.current,
  // The style sheet keeps six significant digits of the percentage.
  bar: Number(parseFloat(document.getElementById('bloomed-progress-fill').style.width).toPrecision(6)),
  cards: [...document.querySelectorAll('#bloomed-cards .bloomed-card')].map((card) => {
    if (card.classList.contains('active')) return card.classList.contains('exit') ? 'both' : 'on';
    return card.classList.contains('exit') ? 'passed' : 'waiting';
  }).join(' '),
}));

const states = (count, current) =>
  Array.from({ length: count }, (_, i) => (i < current ? 'passed' : i === current ? 'on' : 'waiting')).join(' ');

// A spot in the card area clear of every card's content.
const clickCardArea = (page) => clickAt(page, '#bloomed-cards', { x: 8, y: 8 });

test('stepping through a deck fills the bar card by card and stops at both ends', async (t) => {
  for (const [name, record, count] of [['12 cards', quietYear(), 12], ['27 cards', fullYear(), 27]]) {
    await t.test(name, async () => {
      const { page, context } = await openDeck(browser, record);
      const bar = (i) => Number((((i + 1) / count) * 100).toPrecision(6));
      assert.deepEqual(await deckState(page), { current: 0, bar: bar(0), cards: states(count, 0) });

      await page.keyboard.press('ArrowLeft'); // nothing before the first card
      assert.deepEqual(await deckState(page), { current: 0, bar: bar(0), cards: states(count, 0) });

      const forward = [(p) => p.keyboard.press('ArrowRight'), (p) => p.keyboard.press('Space'), clickCardArea];
      for (let i = 1; i < count; i++) {
        await forward[i % 3](page);
        await page.clock.runFor(100);
        assert.deepEqual(await deckState(page), { current: i, bar: bar(i), cards: states(count, i) }, `card ${i + 1}`);
      }
      assert.equal(bar(count - 1), 100);

      for (const press of [...forward, (p) => clickAt(p, '.bloomed-card.active h2')]) {
        await press(page); // nothing past the last card
        await page.clock.runFor(100);
        assert.deepEqual(await deckState(page), { current: count - 1, bar: 100, cards: states(count, count - 1) });
      }
      assert.equal(await page.evaluate(() => document.querySelector('.bloomed-hint').textContent), 'Tap to continue');

      await page.keyboard.press('ArrowLeft');
      assert.deepEqual(await deckState(page), { current: count - 2, bar: bar(count - 2), cards: states(count, count - 2) });
      await context.close();
    });
  }
});

test('quick presses settle on the card counted to', async (t) => {
  const cases = [
    {
      name: 'two forward presses within 100 ms',
      keys: ['ArrowRight', 50, 'ArrowRight'],
      during: { current: 2, cards: 'passed passed waiting' },
      after: { current: 2, cards: 'passed passed on' },
    },
    {
      name: 'forward then back within 100 ms',
      keys: ['ArrowRight', 50, 'ArrowLeft'],
      during: { current: 0, cards: 'on waiting waiting' },
      after: { current: 0, cards: 'on waiting waiting' },
    },
    {
      name: 'back from the third card, then forward again',
      keys: ['ArrowRight', 100, 'ArrowRight', 100, 'ArrowLeft'],
      during: { current: 1, cards: 'passed on waiting' },
      after: { current: 1, cards: 'passed on waiting' },
      then: { keys: ['ArrowRight'], during: 'passed passed waiting', after: 'passed passed on' },
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { page, context } = await openDeck(browser, quietYear());
      const firstThree = async () => {
        const { current, cards } = await deckState(page);
        return { current, cards: cards.split(' ').slice(0, 3).join(' ') };
      };
      for (const step of c.keys) {
        if (typeof step === 'number') await page.clock.runFor(step);
        else await page.keyboard.press(step);
      }
      assert.deepEqual(await firstThree(), c.during);
      await page.clock.runFor(100);
      assert.deepEqual(await firstThree(), c.after);
      if (c.then) {
        for (const key of c.then.keys) await page.keyboard.press(key);
        assert.equal((await firstThree()).cards, c.then.during, 'the card waits on the right');
        await page.clock.runFor(100);
        assert.equal((await firstThree()).cards, c.then.after);
      }
      await context.close();
    });
  }
});

test('the keys act on the deck screen only; the strip takes no clicks outside its buttons', async () => {
  const { page, context } = await openDeck(browser, quietYear());
  // Whether the page kept a key from its default action, seen after the page's listener.
  await page.evaluate(() => {
    window.__prevented = [];
    window.addEventListener('keydown', (event) => window.__prevented.push(`${event.key} ${event.defaultPrevented}`));
  });
  await clickAt(page, '.bloomed-hint');
  assert.equal((await deckState(page)).current, 0);

  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Space');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('Enter');
  await page.clock.runFor(100);
  assert.equal((await deckState(page)).current, 1);

  for (let i = 1; i < 11; i++) await page.keyboard.press('ArrowRight');
  await page.clock.runFor(100);
  await clickAt(page, '.bloomed-card.active .btn-secondary'); // Start Over
  assert.equal(await activeScreen(page), 'screen-welcome');

  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('Space');
  await page.clock.runFor(100);
  assert.deepEqual(await deckState(page), { current: 11, bar: 100, cards: states(12, 11) });
  assert.deepEqual(await page.evaluate(() => window.__prevented), [
    'ArrowRight true', '  true', 'ArrowLeft true', 'Enter false',
    ...Array(10).fill('ArrowRight true'),
    'ArrowLeft false', '  false',
  ]);
  await context.close();
});

test('keys with Alt, Ctrl or Meta move no card; the plain keys still do', async () => {
  const { page, context } = await openDeck(browser, quietYear());
  await page.keyboard.press('ArrowRight');
  await page.clock.runFor(100);
  assert.equal((await deckState(page)).current, 1);
  for (const modifier of ['Alt', 'Control', 'Meta']) {
    for (const key of ['ArrowRight', 'ArrowLeft', 'Space']) {
      await page.keyboard.press(`${modifier}+${key}`);
      await page.clock.runFor(100);
      assert.equal((await deckState(page)).current, 1, `${modifier}+${key}`);
    }
  }
  await page.keyboard.press('ArrowLeft');
  assert.equal((await deckState(page)).current, 0);
  await context.close();
});

// The strip's own controls, as the pointer and the keyboard find them.
const strip = (page) => page.evaluate(() => ({
  prev: document.getElementById('btn-prev-card').disabled ? 'disabled' : 'enabled',
  next: document.getElementById('btn-next-card').disabled ? 'disabled' : 'enabled',
  current: [...document.querySelectorAll('.bloomed-segment')].findIndex((s) => s.getAttribute('aria-current') === 'step'),
  focus: document.activeElement.getAttribute('aria-label') ?? document.activeElement.id,
}));

test('back and forward in the strip, closed at the ends; focus stays on the button pressed while it can act', async () => {
  const { page, context } = await openDeck(browser, quietYear());
  assert.deepEqual(await strip(page), { prev: 'disabled', next: 'enabled', current: 0, focus: 'Messages Bloomed' });
  await clickAt(page, '#btn-next-card');
  await page.clock.runFor(100);
  assert.deepEqual(await strip(page), { prev: 'enabled', next: 'enabled', current: 1, focus: 'Next card' });
  await page.keyboard.press('Enter'); // the same button, pressed again
  await page.clock.runFor(100);
  assert.deepEqual(await deckState(page), { current: 2, bar: Number(((3 / 12) * 100).toPrecision(6)), cards: states(12, 2) });

  await clickAt(page, '#btn-prev-card');
  await clickAt(page, '#btn-prev-card');
  // Closed now: focus goes to the card on show.
  assert.deepEqual(await strip(page), { prev: 'disabled', next: 'enabled', current: 0, focus: 'Messages Bloomed' });
  assert.deepEqual(await deckState(page), { current: 0, bar: Number(((1 / 12) * 100).toPrecision(6)), cards: states(12, 0) });

  await page.keyboard.press('End');
  await page.clock.runFor(100);
  assert.deepEqual(await strip(page), {
    prev: 'enabled', next: 'disabled', current: 11, focus: "That's a wrap! Wanna share the app?",
  });
  await context.close();
});

test('the segments jump to their card, by pointer and by keyboard, and Home and End go to the ends', async () => {
  const { page, context } = await openDeck(browser, fullYear());
  const segments = await page.evaluate(() => [...document.querySelectorAll('.bloomed-segment')].map((s) => s.getAttribute('aria-label')));
  assert.equal(segments.length, 27);
  assert.deepEqual(segments.slice(0, 3), ['Card 1: Messages Bloomed', 'Card 2: This year, you sent', 'Card 3: You messaged']);

  await clickAt(page, '.bloomed-segment:nth-child(8)');
  await page.clock.runFor(100);
  assert.deepEqual(await deckState(page), { current: 7, bar: Number(((8 / 27) * 100).toPrecision(6)), cards: states(27, 7) });
  assert.equal((await strip(page)).current, 7);

  await clickAt(page, '.bloomed-segment:nth-child(3)'); // back: at once
  assert.deepEqual(await deckState(page), { current: 2, bar: Number(((3 / 27) * 100).toPrecision(6)), cards: states(27, 2) });

  // By keyboard: Tab along the strip to the twentieth card's segment, Enter.
  await page.evaluate(() => document.getElementById('btn-prev-card').focus());
  for (let i = 0; i < 20; i++) await page.keyboard.press('Tab');
  assert.equal((await strip(page)).focus, segments[19]);
  await page.keyboard.press('Enter');
  await page.clock.runFor(100);
  assert.deepEqual(await deckState(page), { current: 19, bar: Number(((20 / 27) * 100).toPrecision(6)), cards: states(27, 19) });

  for (const [key, card] of [['End', 26], ['End', 26], ['Home', 0], ['Home', 0], ['End', 26]]) {
    await page.keyboard.press(key);
    await page.clock.runFor(100);
    assert.deepEqual(await deckState(page), {
      current: card, bar: Number((((card + 1) / 27) * 100).toPrecision(6)), cards: states(27, card),
    }, `${key} to card ${card + 1}`);
  }
  await context.close();
});

test('keys held with Alt, Ctrl or Meta move no card and are left to the system', async () => {
  const { page, context } = await openDeck(browser, quietYear());
  await page.keyboard.press('ArrowRight');
  await page.clock.runFor(100);
  await page.evaluate(() => {
    window.__prevented = [];
    window.addEventListener('keydown', (event) => {
      if (!['Alt', 'Control', 'Meta'].includes(event.key)) window.__prevented.push(`${event.key} ${event.defaultPrevented}`);
    });
  });
  const keys = ['ArrowRight', 'ArrowLeft', 'Space', 'Home', 'End', 'Escape'];
  for (const modifier of ['Alt', 'Control', 'Meta']) {
    for (const key of keys) await page.keyboard.press(`${modifier}+${key}`);
  }
  await page.clock.runFor(100);
  assert.deepEqual(await deckState(page), { current: 1, bar: Number(((2 / 12) * 100).toPrecision(6)), cards: states(12, 1) });
  assert.equal(await activeScreen(page), 'screen-bloomed');
  assert.deepEqual(await page.evaluate(() => window.__prevented),
    Array(3).fill(keys.map((key) => `${key === 'Space' ? ' ' : key} false`)).flat());
  await context.close();
});

test('Escape goes back to the welcome screen with the record kept: "See it again" shows it, "Let\'s Go!" analyses anew', async () => {
  const { page, context } = await openDeck(browser, quietYear(2031));
  const seeAgain = () => page.evaluate(() => !document.getElementById('btn-see-again').hidden);
  const analyses = async () => (await bridgeCalls(page)).filter(([name]) => name === 'analyze_messages').length;
  await page.keyboard.press('Escape');
  assert.equal(await activeScreen(page), 'screen-welcome');
  assert.equal(await seeAgain(), true);
  assert.equal(await page.evaluate(() => document.getElementById('btn-see-again').textContent), 'See it again');
  await page.keyboard.press('Escape'); // the welcome screen leaves Escape alone
  assert.equal(await activeScreen(page), 'screen-welcome');

  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'btn-see-again');
  await page.keyboard.press('Enter');
  assert.equal(await activeScreen(page), 'screen-bloomed');
  assert.deepEqual(await deckState(page), { current: 0, bar: Number(((1 / 12) * 100).toPrecision(6)), cards: states(12, 0) });
  assert.equal(await analyses(), 1, 'no new analysis');

  await page.keyboard.press('End');
  await page.clock.runFor(100);
  await clickAt(page, '.bloomed-card.active .btn-secondary'); // Start Over keeps the record too
  assert.equal(await seeAgain(), true);
  await clickAt(page, '#btn-get-started');
  await page.clock.runFor(500);
  assert.equal(await activeScreen(page), 'screen-bloomed');
  assert.equal(await analyses(), 2, "Let's Go! asks for a new analysis");
  await context.close();
});
