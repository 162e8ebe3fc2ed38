// The web process that shows the page ends (here: killed, as a crash or the
// system reclaiming memory would end it). The window must not stay blank:
// the page comes back on its error screen, from which the user reloads it
// (the page's suite presses that button). WebDriver ends its session when
// the page's process ends, so from then on the test looks at the screen.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { App, artifactsDir, repoRoot, startXvfb, stopAll } from './harness.js';
import { makeHome } from './fixture.js';

// The page's own background, as the window paints it before the page does
// (src/app/app_context.h): the screen pictures check the page has it too.
// Then the cards of the welcome and error screens.
const PAGE_BACKGROUND = /background_rgb = 0x([0-9a-f]{6});/
  .exec(fs.readFileSync(path.join(repoRoot, 'src/app/app_context.h'), 'utf8'))[1];
const WELCOME_CARD = 'fefefe';
const ERROR_CARD = 'ff6b6b';
const here = path.dirname(fileURLToPath(import.meta.url));

let xvfb;
before(async () => { xvfb = await startXvfb(); });
after(stopAll);

// Every process below `root`, by the parent links in /proc.
function descendants(root) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try { stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8'); } catch { continue; }
    // The name is in parentheses and may hold blanks: the parent comes after it.
    const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    children.set(parent, [...(children.get(parent) ?? []), Number(entry)]);
  }
  const found = [];
  const walk = (pid) => (children.get(pid) ?? []).forEach((child) => { found.push(child); walk(child); });
  walk(root);
  return found;
}

function webProcesses(root) {
  return descendants(root).filter((pid) => {
    try { return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces'); } catch { return false; }
  });
}

// Whether the screen shows the page with `card` on it; the picture is kept.
// A busy machine can take many seconds to paint a window under Xvfb.
function screenShows(card, name) {
  const file = path.join(artifactsDir, name);
  fs.mkdirSync(artifactsDir, { recursive: true });
  const picture = spawnSync('python3', [path.join(here, 'screen_picture.py'), file],
    { env: { ...process.env, DISPLAY: xvfb.display }, encoding: 'utf8' });
  assert.equal(picture.status, 0, picture.stderr);
  const check = spawnSync('python3', [path.join(repoRoot, 'scripts/macos/window_shows_page.py'), file, PAGE_BACKGROUND, card],
    { encoding: 'utf8' });
  return { ok: check.status === 0, said: check.stdout + check.stderr };
}

async function until(condition, timeoutMs, what) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = condition();
    if (value.ok ?? value) return value;
    if (Date.now() > deadline) assert.fail(`${what}: ${value.said ?? 'not within ' + timeoutMs + ' ms'}`);
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
}

test('a web process that ends brings the page back on its error screen', async () => {
  const app = await App.launch({ display: xvfb.display, home: makeHome() });
  try {
    await app.waitFor("document.querySelector('#screen-welcome.active')");
    await until(() => screenShows(WELCOME_CARD, 'web-process-before.png'), 60_000, 'the welcome screen');
    const [victim, ...others] = webProcesses(app.service.pid);
    assert.ok(victim && others.length === 0, 'one web process under the driver');
    process.kill(victim, 'SIGKILL');

    await until(() => webProcesses(app.service.pid).some((pid) => pid !== victim), 30_000, 'a new web process');
    await until(() => screenShows(ERROR_CARD, 'web-process-ended.png'), 60_000, 'the error screen after the ending');
  } finally {
    await app.close();
  }
});
