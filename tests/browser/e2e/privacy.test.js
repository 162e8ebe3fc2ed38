// What the real window keeps and how it waits: a whole session leaves no
// file under HOME, and a locked store keeps the window drawing and ends on
// the error screen.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import { after, before, test } from 'node:test';

import { App, DECK_SETTLED, fakeOpener, startXvfb, stopAll } from './harness.js';
import { appleNanos, makeHome, messagesDb, writeContactsStore, writeMessagesStore } from './fixture.js';

let xvfb;
before(async () => { xvfb = await startXvfb(); });
after(stopAll);

function writeStore(home, year) {
  const messages = [];
  for (let day = 1; day <= 20; day += 1) {
    messages.push({ handle: 1, fromMe: false, date: appleNanos(year, 2, day, 9), text: 'coffee? ☕' });
    messages.push({ handle: 1, fromMe: true, date: appleNanos(year, 2, day, 9, 5), text: 'yes 😂' });
    messages.push({ handle: 2, fromMe: true, date: appleNanos(year, 3, day, 20), text: 'hello?' });
  }
  writeMessagesStore(home, { handles: ['+15551234567', 'grace@example.com'], messages });
  writeContactsStore(home, [{ first: 'Ada', last: 'Lovelace', phones: ['(555) 123-4567'] }]);
}

// Every file and folder under `dir`, relative to it.
function listTree(dir) {
  return fs.readdirSync(dir, { recursive: true }).map(String).sort();
}

test('a whole session leaves no file under HOME', async () => {
  const home = makeHome();
  const opener = fakeOpener(makeHome('opener-'));
  const app = await App.launch({ display: xvfb.display, home, binDir: opener.binDir });
  let stores;
  try {
    assert.deepEqual(listTree(home), [], 'a file written at start');
    writeStore(home, await app.execute('return YEAR'));
    stores = listTree(home);

    // welcome → deck → Send → Copy Link → Start Over → close
    await app.click('#btn-get-started');
    await app.waitFor("document.querySelector('#screen-bloomed.active .bloomed-card.active')", 50_000);
    const count = await app.execute('return state.cards.length');
    for (let i = 1; i < count; i += 1) await app.execute('nextCard()');
    await app.waitFor(`document.querySelectorAll('.bloomed-card')[${count - 1}].classList.contains('active')`);
    await app.waitFor(DECK_SETTLED);
    await app.click('.bloomed-card.active .share-contact-btn');
    assert.equal((await opener.waitForCalls(1)).length, 1);
    await app.click('.bloomed-card.active .share-btn');
    await app.waitFor("document.querySelector('.bloomed-card.active .share-btn.copied')");
    await app.click('.bloomed-card.active .btn-secondary');
    await app.waitFor("document.querySelector('#screen-welcome.active')");
  } finally {
    await app.close();
  }
  // Only the stores the test wrote: no cache, storage, salt or HSTS list.
  assert.deepEqual(listTree(home), stores);
});

test('a locked store: the window keeps drawing during the wait, then the error screen says so', async (t) => {
  const home = makeHome();
  writeStore(home, 2024);
  // A writer holding the store, as Messages does while it saves.
  const writer = spawn('sqlite3', [messagesDb(home)], { stdio: ['pipe', 'pipe', 'inherit'] });
  writer.stdin.write("BEGIN EXCLUSIVE;\nSELECT 'locked';\n");
  await new Promise((resolve) => writer.stdout.once('data', resolve));
  const app = await App.launch({ display: xvfb.display, home });
  try {
    await app.execute(`
      window.__frames = 0;
      const tick = () => { window.__frames += 1; requestAnimationFrame(tick); };
      requestAnimationFrame(tick);`);
    // While the check waits, the click and every call after it must still
    // be answered, and frames must still be drawn.
    const clicked = Date.now();
    await app.click('#btn-get-started');
    const samples = [];
    let longestSilence = Date.now() - clicked;
    for (let last = Date.now(); ;) {
      const sample = await app.execute(`return {
        frames: window.__frames, waiting: !!document.querySelector('#screen-welcome.active'),
        screen: document.querySelector('.screen.active').id, text: document.getElementById('error-message').textContent }`);
      const now = Date.now();
      longestSilence = Math.max(longestSilence, now - last);
      last = now;
      samples.push(sample);
      if (!sample.waiting) break;
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    const during = samples.slice(0, -1);
    const drawn = during.length > 0 ? during.at(-1).frames - during[0].frames : 0;
    t.diagnostic(`${during.length} answers during the wait, ${drawn} frames drawn; longest wait for one answer: ${longestSilence} ms`);
    assert.ok(during.length >= 3, `only ${during.length} answers came during the wait`);
    assert.ok(drawn >= 10, `frames stalled: ${JSON.stringify(during)}`);
    assert.deepEqual(samples.at(-1).screen, 'screen-error');
    assert.equal(samples.at(-1).text, 'Messages is busy right now — try again in a moment' + 'busy: database is locked');
  } finally {
    await app.close();
    writer.stdin.end();
    writer.kill();
  }
});
