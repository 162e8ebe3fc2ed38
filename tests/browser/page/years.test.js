// The year under review: the welcome screen offers the years the host
// lists, chooses a default by the page's clock, and the run asks for the
// year chosen; a host that lists none leaves the current year, as before.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { ACCESS, activeScreen, bridgeCalls, clickAt, launchBrowser, openPage, textOf } from './support.js';
import { emptyYear, quietYear } from './records.js';

let browser;
before(async () => { browser = await launchBrowser(); });
after(() => browser?.close());

const listed = (...years) => ({ result: years.map((year) => ({ year, messages: 1000 + year })) });

// What the welcome screen shows: the badge as read, and the picker's
// choices and value when it is there.
const welcome = (page) => page.evaluate(() => {
  const picker = document.getElementById('year-picker');
  const select = document.getElementById('year-select');
  const badge = document.getElementById('welcome-badge').cloneNode(true);
  badge.querySelector('.year-picker').replaceWith(picker.hidden ? '' : select.selectedOptions[0].text);
  return {
    badge: badge.textContent.replace(/\s+/g, ' ').trim(),
    offered: picker.hidden ? null : [...select.options].map((option) => option.value),
    chosen: picker.hidden ? null : select.value,
  };
});

const analysed = async (page) => (await bridgeCalls(page)).filter(([name]) => name === 'analyze_messages').map(([, args]) => args.year);

test('the default is the current year, the last one in January and February when it has messages, or the newest with messages when the current has none', async (t) => {
  const cases = [
    { name: 'mid-year', time: '2031-06-15T12:00:00', years: [2031, 2030], offered: ['2031', '2030'], chosen: '2031' },
    { name: 'first minute of January', time: '2031-01-01T00:01:00', years: [2031, 2030, 2028], offered: ['2031', '2030', '2028'], chosen: '2030' },
    { name: 'last day of February', time: '2032-02-29T23:00:00', years: [2031], offered: ['2032', '2031'], chosen: '2031' },
    { name: 'first of March', time: '2031-03-01T00:00:00', years: [2031, 2030], offered: ['2031', '2030'], chosen: '2031' },
    { name: 'January, last year empty', time: '2031-01-10T12:00:00', years: [2031, 2029], offered: ['2031', '2029'], chosen: '2031' },
    // A history that ends before this year opens on its last year, not on an
    // empty deck; the current year stays on offer.
    { name: 'history ended earlier', time: '2031-12-15T12:00:00', years: [2025, 2024], offered: ['2031', '2025', '2024'], chosen: '2025' },
    { name: 'a stray future date', time: '2031-12-15T12:00:00', years: [2040, 2025], offered: ['2040', '2031', '2025'], chosen: '2025' },
    { name: 'only future dates', time: '2031-12-15T12:00:00', years: [2041, 2040], offered: ['2041', '2040', '2031'], chosen: '2041' },
    { name: 'January, this year and last empty', time: '2031-01-10T12:00:00', years: [2029, 2028], offered: ['2031', '2029', '2028'], chosen: '2029' },
    // Listed out of order: newest first all the same.
    { name: 'out of order', time: '2031-06-15T12:00:00', years: [2029, 2031, 2030], offered: ['2031', '2030', '2029'], chosen: '2031' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { page, context } = await openPage(browser, {
        time: new Date(c.time),
        bridge: { list_years: [listed(...c.years)], check_permissions: [ACCESS], analyze_messages: ['hold'] },
      });
      assert.deepEqual(await welcome(page), { badge: `✨ ${c.chosen} ✨`, offered: c.offered, chosen: c.chosen });
      await clickAt(page, '#btn-get-started');
      assert.deepEqual(await bridgeCalls(page), [['list_years'], ['describe_home'], ['check_permissions'], ['analyze_messages', { year: Number(c.chosen) }]]);
      await context.close();
    });
  }
});

test('the year chosen drives the run and the deck; "See it again" belongs to the year it was made for', async () => {
  const { page, context } = await openPage(browser, {
    bridge: {
      list_years: [listed(2031, 2030, 2025)],
      check_permissions: [ACCESS],
      analyze_messages: [{ result: quietYear(2025) }, { result: quietYear(2030) }],
    },
  });
  await page.selectOption('#year-select', '2025');
  assert.deepEqual(await welcome(page), { badge: '✨ 2025 ✨', offered: ['2031', '2030', '2025'], chosen: '2025' });
  await clickAt(page, '#btn-get-started');
  await page.clock.runFor(500);
  assert.equal(await textOf(page, '.bloomed-card.active .badge'), '✨ 2025 ✨');
  await page.keyboard.press('End');
  await page.clock.runFor(100);
  assert.equal(await textOf(page, '.bloomed-card:nth-last-child(2) .card-label'), 'Your 2025 in Messages');

  await page.keyboard.press('Escape');
  const seeAgain = () => page.evaluate(() => !document.getElementById('btn-see-again').hidden);
  assert.deepEqual(await welcome(page), { badge: '✨ 2025 ✨', offered: ['2031', '2030', '2025'], chosen: '2025' }, 'the choice stays');
  assert.equal(await seeAgain(), true);
  await page.selectOption('#year-select', '2030');
  assert.equal(await seeAgain(), false, 'the kept deck is of another year');
  await page.selectOption('#year-select', '2025');
  assert.equal(await seeAgain(), true);
  await page.selectOption('#year-select', '2030');
  await clickAt(page, '#btn-get-started');
  await page.clock.runFor(500);
  assert.equal(await textOf(page, '.bloomed-card.active .badge'), '✨ 2030 ✨');
  assert.deepEqual(await analysed(page), [2025, 2030]);
  // The years were listed once: the host could from the start.
  assert.equal((await bridgeCalls(page)).filter(([name]) => name === 'list_years').length, 1);
  await context.close();
});

test('the picker is a named native list, reached and changed with the keyboard', async () => {
  const { page, context } = await openPage(browser, {
    bridge: { list_years: [listed(2031, 2030)], check_permissions: [ACCESS], analyze_messages: ['hold'] },
  });
  const cdp = await context.newCDPSession(page);
  const { nodes } = await cdp.send('Accessibility.getFullAXTree');
  const combo = nodes.find((n) => n.role?.value === 'combobox' && !n.ignored);
  assert.equal(combo?.name?.value, 'Year to review');

  await page.evaluate(() => document.querySelector('#screen-welcome').focus());
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'year-select');
  await page.keyboard.press('ArrowDown');
  assert.deepEqual(await welcome(page), { badge: '✨ 2030 ✨', offered: ['2031', '2030'], chosen: '2030' });
  // Past the "Skip the sad cards" switch to "Let's Go!".
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'btn-get-started');
  await page.keyboard.press('Enter');
  assert.deepEqual(await analysed(page), [2030]);
  await context.close();
});

test('with no years, or none listed, the welcome screen is as before and the run asks for the current year', async (t) => {
  const cases = [
    { name: 'an empty list', bridge: { list_years: [{ result: [] }] } },
    { name: 'a host without the command', bridge: {} },
    { name: 'a host error', bridge: { list_years: [{ error: 'Failed to open database: unable to open database file' }] } },
    { name: 'garbage', bridge: { list_years: [{ result: [{ year: '2030' }, null, { year: 2030.5 }] }] } },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { page, context, consoleLines } = await openPage(browser, {
        time: new Date('2031-01-15T12:00:00'),
        bridge: { ...c.bridge, check_permissions: [ACCESS], analyze_messages: [{ result: emptyYear(2031) }] },
      });
      assert.deepEqual(await welcome(page), { badge: '✨ 2031 ✨', offered: null, chosen: null });
      await clickAt(page, '#btn-get-started');
      await page.clock.runFor(500);
      assert.deepEqual(await analysed(page), [2031]);
      assert.equal(await textOf(page, '.bloomed-card:nth-child(2) h2'), 'No messages in 2031');
      assert.deepEqual(consoleLines, []);
      await context.close();
    });
  }

  await t.test('no database: the not-found path as before', async () => {
    const { page, context } = await openPage(browser, {
      bridge: { list_years: [{ error: 'Failed to open database: unable to open database file' }], check_permissions: [{ result: { hasAccess: false, reason: 'not_found' } }] },
    });
    await clickAt(page, '#btn-get-started');
    assert.equal(await activeScreen(page), 'screen-backups');
    assert.equal(await textOf(page, '#screen-backups .subtitle'), 'No Messages database found. Make sure iMessage is set up on this Mac.');
    await context.close();
  });
});

test('years that could not be listed without access are listed once it is granted, and pick the default', async () => {
  const denied = { result: { hasAccess: false, reason: 'permission_denied' } };
  const { page, context } = await openPage(browser, {
    time: new Date('2031-02-03T09:00:00'),
    bridge: {
      list_years: [{ error: 'Failed to open database: authorization denied' }, listed(2031, 2030)],
      check_permissions: [denied, ACCESS],
      analyze_messages: [{ result: quietYear(2030) }],
    },
  });
  assert.equal((await welcome(page)).offered, null);
  await clickAt(page, '#btn-get-started');
  assert.equal(await activeScreen(page), 'screen-permission');
  await clickAt(page, '#btn-try-again');
  await page.clock.runFor(500);
  assert.deepEqual((await bridgeCalls(page)).map(([name, args]) => (args ? `${name} ${args.year}` : name)),
    ['list_years', 'describe_home', 'check_permissions', 'check_permissions', 'list_years', 'analyze_messages 2030']);
  await page.keyboard.press('Escape');
  assert.deepEqual(await welcome(page), { badge: '✨ 2030 ✨', offered: ['2031', '2030'], chosen: '2030' });
  await context.close();
});
