// The automation build's --self-test, as a macOS runner uses it: one launch
// that checks the window and the bridge for real and answers with its exit
// status.
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { after, before, test } from 'node:test';

import { appEnvironment, automationBinary, homeEndedIn2025, startProcess, startXvfb, stopAll } from './harness.js';
import { makeHome, writeMessagesStore } from './fixture.js';

let xvfb;
before(async () => { xvfb = await startXvfb(); });
after(stopAll);

async function selfTest(home, { flag = '--self-test', env = {} } = {}) {
  const app = startProcess(automationBinary, [flag], { env: appEnvironment({ display: xvfb.display, home, env }) });
  const [status] = await once(app, 'exit');
  // The log is complete once the pipe has closed.
  if (!app.stderr.closed) await once(app.stderr, 'close');
  return { status, log: app.log };
}

test('--self-test passes on a HOME without Messages data, and closes the window', async () => {
  const { status, log } = await selfTest(makeHome());
  assert.equal(status, 0, log);
  assert.match(log, /^self-test passed$/m);
});

test('--self-test fails, saying what, when the access check answers otherwise', async () => {
  const home = makeHome();
  writeMessagesStore(home);
  const { status, log } = await selfTest(home);
  assert.equal(status, 1, log);
  assert.match(log, /^self-test failed:\n {2}check_permissions answered \{"resolved":\{"hasAccess":true,"reason":"ok"\}\}, expected .*not_found/m);
  assert.doesNotMatch(log, /window|__CHATBLOOMED__|nope/);
});

test('--self-test-history reviews the newest year of a history, and fails without one', async () => {
  const { home, timeZone } = homeEndedIn2025();
  const passed = await selfTest(home, { flag: '--self-test-history', env: { TZ: timeZone } });
  assert.equal(passed.status, 0, passed.log);
  assert.match(passed.log, /^self-test passed$/m);

  const failed = await selfTest(makeHome(), { flag: '--self-test-history' });
  assert.equal(failed.status, 1, failed.log);
  assert.match(failed.log, /check_permissions answered .*not_found.*, expected .*"ok"/);
  assert.match(failed.log, /the newest year's review answered null/);
});
