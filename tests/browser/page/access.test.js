// The page for keyboard and screen-reader users: only the card on show can
// be reached, focus follows it and a live region reads it, every control
// shows where focus is, and the tree Chromium gives assistive technology
// names what matters and leaves out what only decorates.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { ACCESS, activeScreen, launchBrowser, openDeck, openPage } from './support.js';
import { fullYear, newerParts } from './records.js';

let browser;
before(async () => { browser = await launchBrowser(); });
after(() => browser?.close());

// Where the card on show really is once it has stopped sliding, and what
// holds the focus.
const onShow = async (page) => {
  await page.waitForFunction(() => document.getAnimations().every((a) => !(a instanceof CSSTransition)));
  return page.evaluate(() => {
  const area = document.getElementById('bloomed-cards');
  const card = document.querySelector('.bloomed-card.active');
  const focus = document.activeElement;
  return {
    index: [...area.children].indexOf(card),
    left: card.getBoundingClientRect().left - area.getBoundingClientRect().left,
    scrolled: area.scrollLeft,
    focusInCard: card.contains(focus),
    reachable: [...area.children].filter((c) => !c.inert).length,
  };
  });
};

test('Tab on any card leaves that card on show, and only it can take focus', async () => {
  // Every card, the newer parts' included, in a small window without motion.
  const { page, context } = await openDeck(browser, { ...fullYear(), ...newerParts() },
    { viewport: { width: 552, height: 640 }, reducedMotion: 'reduce' });
  const count = await page.evaluate(() => state.cards.length);
  for (let i = 0; i < count; i++) {
    if (i > 0) {
      await page.keyboard.press('ArrowRight');
      await page.clock.runFor(100);
    }
    assert.deepEqual(await onShow(page), { index: i, left: 0, scrolled: 0, focusInCard: true, reachable: 1 }, `card ${i + 1}`);
    // Past the card's own controls (the picture choices keep the arrow keys
    // for choosing) into the strip, from where the arrows move the deck.
    for (let tab = 0; tab < 5; tab++) await page.keyboard.press('Tab');
    const after = await onShow(page);
    assert.deepEqual({ ...after, focusInCard: undefined }, { index: i, left: 0, scrolled: 0, focusInCard: undefined, reachable: 1 });
    // Whatever holds focus now lies in the card on show, in the navigation
    // strip under it, or nowhere.
    assert.ok(await page.evaluate(() => document.activeElement === document.body ||
      document.querySelector('.bloomed-card.active').contains(document.activeElement) ||
      document.querySelector('.bloomed-nav').contains(document.activeElement)));
  }
  // The finale's own controls, in order, then the strip's.
  await page.evaluate(() => document.querySelector('.bloomed-card.active').focus());
  const order = [];
  for (let tab = 0; tab < 15; tab++) {
    await page.keyboard.press('Tab');
    order.push(await page.evaluate(() => document.activeElement.getAttribute('aria-label') ?? document.activeElement.textContent));
  }
  assert.deepEqual(order, [
    'Send to Alexandra Maria Johnson', 'Send to Bartholomew Kim', 'Send to Christopher Vale', 'Send to Dana Whitley',
    'Send to Evelyn Carter', '📋 Copy Link', 'Copy my year', 'Start Over', 'Save image', 'Copy image', 'Picture size', 'Names',
    // The way forward is closed on the last card.
    'Previous card', 'Card 1: Messages Bloomed', 'Card 2: This year, you sent',
  ]);
  await context.close();
});

test('focus follows the card on show, forward and back, and a polite region reads it', async () => {
  const { page, context } = await openDeck(browser, fullYear());
  const state = () => page.evaluate(() => ({
    focused: document.activeElement.getAttribute('aria-label'),
    said: document.getElementById('announcer').textContent,
  }));
  assert.equal(await page.evaluate(() => document.getElementById('announcer').getAttribute('aria-live')), 'polite');
  assert.deepEqual(await state(), { focused: 'Messages Bloomed', said: 'Card 1 of 27. 2031 Messages Bloomed Tap to begin' });
  await page.keyboard.press('ArrowRight');
  await page.clock.runFor(100);
  assert.deepEqual(await state(), {
    focused: 'This year, you sent',
    said: "Card 2 of 27. This year, you sent 12,345 messages That's about 34 per day!",
  });
  await page.keyboard.press('ArrowRight');
  await page.clock.runFor(100);
  await page.keyboard.press('ArrowLeft');
  assert.equal((await state()).focused, 'This year, you sent');
  assert.equal(await page.evaluate(() => document.getElementById('bloomed-progress').getAttribute('aria-valuetext')), 'Card 2 of 27');
  await context.close();
});

test('each screen puts focus on its first action; the page starts with focus on "Let\'s Go!"', async () => {
  const denied = { result: { hasAccess: false, reason: 'permission_denied' } };
  const { page, context } = await openPage(browser, {
    bridge: { check_permissions: [denied, ACCESS], analyze_messages: [{ error: 'disk I/O error' }] },
  });
  const focused = () => page.evaluate(() => document.activeElement.id);
  assert.equal(await focused(), 'btn-get-started');
  await page.keyboard.press('Enter');
  assert.equal(await activeScreen(page), 'screen-permission');
  assert.equal(await focused(), 'btn-open-settings');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Enter'); // Try Again, granted now: the analysis fails
  assert.equal(await activeScreen(page), 'screen-error');
  assert.equal(await focused(), 'btn-retry');
  assert.equal(await page.evaluate(() => document.getElementById('announcer').textContent),
    'Oops! Something Broke Analysis failed: disk I/O error');
  await page.keyboard.press('Enter');
  assert.equal(await focused(), 'btn-get-started');
  await context.close();
});

// WCAG contrast of two rgb() colours.
function contrast(a, b) {
  const luminance = (rgb) => {
    const [r, g, bl] = rgb.match(/\d+/g).slice(0, 3).map((v) => {
      const c = Number(v) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// Every control reached by Tab: its ring as drawn, the colour of what lies
// behind the ring, and its own colours against the card it sits on.
async function ringsByTab(page, stops) {
  const seen = [];
  for (let i = 0; i < stops; i++) {
    await page.keyboard.press('Tab');
    // Buttons ease into their focused look.
    await page.waitForFunction(() => document.getAnimations().length === 0 ||
      document.getAnimations().every((a) => !(a instanceof CSSTransition)));
    seen.push(await page.evaluate(() => {
      const node = document.activeElement;
      const style = getComputedStyle(node);
      const behind = (from) => {
        for (let n = from; n; n = n.parentElement) {
          const colour = getComputedStyle(n).backgroundColor;
          if (colour !== 'rgba(0, 0, 0, 0)') return colour;
        }
        return 'rgb(255, 255, 255)';
      };
      return {
        name: node.getAttribute('aria-label') ?? node.textContent,
        visible: node.matches(':focus-visible'),
        ring: `${style.outlineStyle} ${style.outlineWidth} ${style.outlineOffset}`,
        ringColour: style.outlineColor,
        ground: behind(node.parentElement),
        face: style.backgroundColor,
      };
    }));
  }
  return seen;
}

test('every button shows a ring of 3:1 or more against what lies behind it', async (t) => {
  const denied = { result: { hasAccess: false, reason: 'permission_denied' } };
  const cases = [
    ['welcome', async () => {
      const opened = await openPage(browser);
      await opened.page.evaluate(() => document.querySelector('.screen.active').focus());
      return opened;
    }, 1],
    ['permission', async () => {
      const opened = await openPage(browser, { bridge: { check_permissions: [denied] } });
      await opened.page.keyboard.press('Enter');
      await opened.page.evaluate(() => document.querySelector('.screen.active').focus());
      return opened;
    }, 2],
    ['error', async () => {
      const opened = await openPage(browser, { bridge: { check_permissions: [{ error: 'broken' }] } });
      await opened.page.keyboard.press('Enter');
      await opened.page.evaluate(() => document.querySelector('.screen.active').focus());
      return opened;
    }, 1],
    ['finale', async () => {
      const opened = await openDeck(browser, fullYear());
      await opened.page.keyboard.press('End');
      await opened.page.clock.runFor(100);
      return opened;
    }, 14],
  ];
  for (const [name, open, stops] of cases) {
    await t.test(name, async () => {
      const { page, context } = await open();
      const rings = await ringsByTab(page, stops);
      assert.equal(rings.length, stops);
      for (const ring of rings) {
        assert.ok(ring.visible, `${ring.name} matches :focus-visible`);
        assert.equal(ring.ring, 'solid 3px 3px', ring.name);
        assert.ok(contrast(ring.ringColour, ring.ground) >= 3, `${ring.name}: ring on ${ring.ground}`);
      }
      if (name === 'error') {
        // The button itself stands out from the red card.
        const { face, ground } = rings[0];
        assert.ok(contrast(face, ground) >= 3, `Try Again: ${face} on ${ground}`);
      }
      await context.close();
    });
  }
});

// The accessibility tree as Chromium reports it: each node not ignored, as
// "role: name". Chromium reads names as the theme draws them, in capitals:
// compared here in lower case.
async function axTree(page) {
  const cdp = await page.context().newCDPSession(page);
  const { nodes } = await cdp.send('Accessibility.getFullAXTree');
  await cdp.detach();
  return nodes.filter((n) => !n.ignored)
    .map((n) => `${n.role?.value}: ${(n.name?.value ?? '').trim().replace(/\s+/g, ' ').toLowerCase()}`);
}

test('the accessibility tree holds the card on show alone, named, without decoration', async () => {
  const { page, context } = await openDeck(browser, fullYear());
  const tree = await axTree(page);
  const regions = tree.filter((n) => n.startsWith('region: '));
  assert.deepEqual(regions, ['region: your year in messages', 'region: messages bloomed']);
  assert.ok(!tree.some((n) => /✨/.test(n)), 'the badge sparkles are not read');

  await page.keyboard.press('End');
  await page.clock.runFor(100);
  const finale = await axTree(page);
  assert.deepEqual(finale.filter((n) => n.startsWith('region: ')),
    ['region: your year in messages', "region: that's a wrap! wanna share the app?"]);
  const buttons = finale.filter((n) => n.startsWith('button: '));
  const strip = (n) => /^button: (card \d|previous card$|next card$)/.test(n);
  assert.deepEqual(buttons.filter((n) => !strip(n)), [
    'button: send to alexandra maria johnson', 'button: send to bartholomew kim', 'button: send to christopher vale',
    'button: send to dana whitley', 'button: send to evelyn carter', 'button: copy link', 'button: copy my year',
    'button: start over', 'button: save image', 'button: copy image',
  ]);
  assert.deepEqual(buttons.filter((n) => /^button: (previous|next) card$/.test(n)), ['button: previous card', 'button: next card']);
  // A button for each card in the strip, named by its number and its title.
  const segments = buttons.filter((n) => n.startsWith('button: card '));
  assert.equal(segments.length, 27);
  assert.deepEqual([segments[0], segments[16], segments[26]],
    ['button: card 1: messages bloomed', 'button: card 17: your day in messages', "button: card 27: that's a wrap! wanna share the app?"]);
  assert.ok(finale.includes('navigation: cards'));
  assert.ok(finale.includes('status: '), 'the share status line is there to speak');
  assert.deepEqual(finale.filter((n) => /🎉|📋|→/.test(n)), [], 'decorative signs are not read');
  // Nothing from the passed cards remains.
  assert.ok(!finale.some((n) => /12,345|alexandra$/.test(n)));

  // The day's chart is read by its text alternative, naming the peak.
  await page.evaluate(() => goTo(16));
  await page.clock.runFor(100);
  const day = await axTree(page);
  assert.ok(day.includes('image: messages by hour of the day, peaking at 9 pm with 4,000 messages'), day.join('\n'));
  assert.ok(!day.some((n) => /^statictext: (12 am|6 pm)/.test(n)), 'the chart\'s own labels are not read twice');
  await context.close();
});

test('the screens: decorative icons unread, shapes out of the tree, buttons by their words', async () => {
  const { page, context } = await openPage(browser);
  const tree = await axTree(page);
  assert.ok(tree.includes("button: let's go!"), tree.join('\n'));
  assert.ok(!tree.some((n) => /[📊😬😂🔒🍎✨→]/u.test(n)), tree.filter((n) => /\p{Extended_Pictographic}/u.test(n)).join('\n'));
  assert.ok(tree.includes('region: messages bloomed'));
  await context.close();
});
