// iPhone backups on the page: offered where this computer has no Messages,
// one click on the welcome screen otherwise; a backup's run asks for its own
// years and record, and the deck says which iPhone it comes from.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { activeScreen, bridgeCalls, clickAt, launchBrowser, openPage, textOf } from './support.js';
import { quietYear } from './records.js';

let browser;
before(async () => { browser = await launchBrowser(); });
after(() => browser?.close());

const SAM = {
  folder: '/backups/00008030-001A', deviceName: 'Sam’s iPhone', lastBackup: '2026-12-01T12:00:00Z',
  iosVersion: '18.1', encrypted: false,
};
const LOCKED = { ...SAM, folder: '/backups/other', deviceName: 'Old iPad <b>', encrypted: true };
const NOT_FOUND = { result: { hasAccess: false, reason: 'not_found' } };

test('the badge names the device and the day it was backed up', async () => {
  const { page, context } = await openPage(browser);
  const badges = await page.evaluate(() => [
    backupBadgeText({ deviceName: 'Sam’s iPhone', lastBackup: '2026-12-01T12:00:00Z' }),
    backupBadgeText({ deviceName: '', lastBackup: '2026-03-09T12:00:00Z' }),
    backupBadgeText({ deviceName: 'Jo', lastBackup: '' }),
    backupBadgeText({ deviceName: 'Jo', lastBackup: 'not a date' }),
  ]);
  assert.deepEqual(badges, [
    'from Sam’s iPhone, backed up 1 Dec 2026', 'from an iPhone, backed up 9 Mar 2026', 'from Jo', 'from Jo',
  ]);
  await context.close();
});

test('without Messages here, the backups found are offered and one opens its own deck', async () => {
  const { page, context } = await openPage(browser, {
    bridge: {
      check_permissions: [NOT_FOUND],
      list_backups: [{ result: [SAM, LOCKED] }],
      list_years: [{ error: 'Failed to open database: unable to open database file' }, { result: [{ year: 2026, messages: 5 }] }],
      analyze_messages: [{ result: quietYear(2026) }],
    },
  });
  await clickAt(page, '#btn-get-started');
  assert.equal(await activeScreen(page), 'screen-backups');
  const offered = await page.evaluate(() => [...document.querySelectorAll('#backup-list button')].map((button) => ({
    text: button.textContent, disabled: button.disabled,
  })));
  assert.deepEqual(offered, [
    { text: 'Sam’s iPhoneBacked up 1 Dec 2026', disabled: false },
    { text: 'Old iPad <b>Encrypted: make an unencrypted backup', disabled: true },
  ]);
  await clickAt(page, '#backup-list button:first-child');
  await page.clock.runFor(1000);
  assert.deepEqual(await bridgeCalls(page), [
    ['list_years'], ['describe_home'], ['check_permissions'], ['list_backups'],
    ['list_years', { backup: SAM.folder }], ['analyze_messages', { year: 2026, backup: SAM.folder }],
  ]);
  assert.equal(await activeScreen(page), 'screen-bloomed');
  assert.equal(await textOf(page, '#bloomed-source'), 'from Sam’s iPhone, backed up 1 Dec 2026');
  await context.close();
});

test('the chooser on the welcome screen: a cancel stays, a refusal is shown, a backup is reviewed', async () => {
  const refusal = 'This backup is encrypted, so its messages can\'t be read.';
  const { page, context } = await openPage(browser, {
    bridge: {
      choose_backup: [{ result: null }, { error: refusal }, { result: SAM }],
      list_years: [{ result: [{ year: 2031, messages: 3 }] }],
      analyze_messages: [{ result: quietYear(2031) }],
      check_permissions: [{ result: { hasAccess: true, reason: 'ok' } }],
    },
  });
  await clickAt(page, '#btn-open-backup');
  assert.equal(await activeScreen(page), 'screen-welcome');
  await clickAt(page, '#btn-open-backup');
  assert.equal(await activeScreen(page), 'screen-error');
  assert.equal(await textOf(page, '#error-message'), refusal);
  await clickAt(page, '#btn-retry');
  await clickAt(page, '#btn-open-backup');
  await page.clock.runFor(1000);
  assert.equal(await activeScreen(page), 'screen-bloomed');
  assert.equal(await textOf(page, '#bloomed-source'), 'from Sam’s iPhone, backed up 1 Dec 2026');

  // "Let's Go!" goes back to this computer's own Messages, unbadged.
  await page.evaluate(() => showScreen('welcome'));
  await clickAt(page, '#btn-get-started');
  await page.clock.runFor(1000);
  const calls = await bridgeCalls(page);
  assert.deepEqual(calls.slice(-3), [['check_permissions'], ['list_years'], ['analyze_messages', { year: 2031 }]]);
  assert.equal(await page.evaluate(() => document.getElementById('bloomed-source').hidden), true);
  await context.close();
});

// On a machine without Messages the app shows a generated history: its
// button and its deck say it is made up; a backup opened from there is
// badged as the backup, and a host that can't tell changes nothing.
test('a made-up history says so on its button and on its deck; a real one and a backup do not', async (t) => {
  const cases = [
    { name: 'made up', home: [{ result: { madeUp: true } }], button: 'See a made-up year →', badge: "Made-up history: nobody's real messages" },
    { name: 'real', home: [{ result: { madeUp: false } }], button: "Let's Go! →", badge: null },
    { name: 'an older host', home: [{ error: 'Command describe_home not found' }], button: "Let's Go! →", badge: null },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { page, context } = await openPage(browser, {
        bridge: {
          describe_home: c.home,
          check_permissions: [{ result: { hasAccess: true, reason: 'ok' } }],
          list_years: [{ result: [{ year: 2031, messages: 3 }] }],
          analyze_messages: [{ result: quietYear(2031) }],
          choose_backup: [{ result: SAM }],
        },
      });
      await page.clock.runFor(10);
      assert.equal(await textOf(page, '#btn-get-started'), c.button);
      assert.equal(await page.evaluate(() => document.getElementById('btn-get-started').getAttribute('aria-hidden')), null);
      await clickAt(page, '#btn-get-started');
      await page.clock.runFor(1000);
      assert.equal(await activeScreen(page), 'screen-bloomed');
      const badge = () => page.evaluate(() => {
        const node = document.getElementById('bloomed-source');
        return node.hidden ? null : node.textContent;
      });
      assert.equal(await badge(), c.badge);

      await page.keyboard.press('Escape');
      await clickAt(page, '#btn-open-backup');
      await page.clock.runFor(1000);
      assert.equal(await badge(), 'from Sam’s iPhone, backed up 1 Dec 2026');
      await context.close();
    });
  }
});
