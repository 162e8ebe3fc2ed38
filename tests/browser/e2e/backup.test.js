// An iPhone backup in the real app window: a home without Messages of its
// own offers "Open an iPhone backup…"; the backup chosen (the automation
// build takes CHATBLOOMED_TEST_BACKUP_DIR as the choice) gives the deck the
// analysis tool gives for the same history in a Mac home, the badge names
// the device, and the backup folder is byte-identical afterwards.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { App, DECK_SETTLED, buildDir, homeEndedIn2025, startXvfb, stopAll } from './harness.js';
import { makeHome } from './fixture.js';

let xvfb;
before(async () => { xvfb = await startXvfb(); });
after(stopAll);

// Every file under `folder` with its bytes, as one comparable text.
function contents(folder) {
  const out = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true }).sort((a, b) => a.name.localeCompare(b.name))) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else out.push(`${path.relative(folder, full)} ${fs.readFileSync(full).toString('base64')}`);
    }
  };
  walk(folder);
  return out.join('\n');
}

test('a chosen backup gives its deck, badged with the device, and stays as it was', async () => {
  const { home: source, timeZone } = homeEndedIn2025();
  const backup = path.join(makeHome('backup-'), '00008030-001A2B3C4D5E6F70');
  execFileSync(path.join(buildDir, 'chatbloomed-fixture'), ['backup', source, backup, 'Sam’s iPhone',
    '2026-12-01T12:00:00Z']);
  const before = contents(backup);
  const expected = JSON.parse(execFileSync(path.join(buildDir, 'chatbloomed-analyze'), ['--year', '2025'],
    { env: { ...process.env, HOME: source, TZ: timeZone } }).toString());

  // A home of its own with no Messages: the page offers the backups.
  const app = await App.launch({
    display: xvfb.display, home: makeHome(), env: { TZ: timeZone, CHATBLOOMED_TEST_BACKUP_DIR: path.dirname(backup) },
  });
  await app.click('#btn-get-started');
  await app.waitFor(`document.getElementById('screen-backups').classList.contains('active')`);
  await app.click('#btn-choose-backup');
  await app.waitFor(`document.getElementById('screen-bloomed').classList.contains('active') && ${DECK_SETTLED}`, 60_000);

  assert.equal(await app.execute(`return document.getElementById('bloomed-source').textContent`),
    'from Sam’s iPhone, backed up 1 Dec 2026');
  const record = await app.execute('return state.record');
  assert.deepEqual(record, expected);
  await app.close();
  assert.equal(contents(backup), before);
});
