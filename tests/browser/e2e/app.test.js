// The real app window under Xvfb, driven through WebKitWebDriver: the
// command bridge from the page's side, the hand-offs, the window and what it
// refuses to do.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  App, appEnvironment, artifactsDir, buildDir, fakeOpener, freePort, productBinary, automationBinary, startProcess,
  startXvfb, stopAll, stopProcess,
} from './harness.js';
import { appleNanos, makeHome, messagesDb, writeContactsStore, writeMessagesStore } from './fixture.js';

const YEAR_ERROR = 'invalid args `year` for command `analyze_messages`: ';
const HANDLE_ERROR = 'invalid args `phoneOrEmail` for command `open_imessage`: ';
const SETTINGS_ADDRESS = 'x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles';

let xvfb;
before(async () => { xvfb = await startXvfb(); });
after(stopAll);

// A year of chats with two named contacts, a stranger and a group, plus a
// large earlier year that keeps an analysis busy for a while.
function writeStore(home) {
  const messages = [];
  for (let day = 1; day <= 60; day += 1) {
    const month = 1 + Math.floor((day - 1) / 28);
    const date = 1 + ((day - 1) % 28);
    messages.push({ handle: 1, fromMe: false, date: appleNanos(2024, month, date, 9), text: 'Morning! ☀️ coffee later?' });
    messages.push({ handle: 1, fromMe: true, date: appleNanos(2024, month, date, 9, 5), text: 'Yes 😂 coffee coffee' });
    if (day % 3 === 0) {
      messages.push({ handle: 2, fromMe: true, date: appleNanos(2024, month, date, 21), text: 'Did you read it? 📚' });
      messages.push({ handle: 2, fromMe: true, date: appleNanos(2024, month, date, 21, 2), text: 'hello??' });
    }
    if (day % 5 === 0) {
      messages.push({ handle: 3, fromMe: false, date: appleNanos(2024, month, date, 14), text: 'Book club tonight 🎉', chat: 1 });
      messages.push({ handle: 0, fromMe: true, date: appleNanos(2024, month, date, 14, 10), text: 'count me in', chat: 1 });
    }
  }
  const start2023 = appleNanos(2023, 1, 1, 0) / 1_000_000_000n;
  writeMessagesStore(home, {
    handles: ['+15551234567', 'grace@example.com', '+15559876543'],
    chats: [{ identifier: 'chat-book-club', name: 'Book Club', handles: [1, 2, 3] }],
    messages,
    bulk: `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150000)
           INSERT INTO message (text, handle_id, is_from_me, date)
           SELECT 'so many words in message number ' || i || ' 😅', 1 + i % 3, i % 2, (${start2023} + i * 200) * 1000000000 FROM n;`,
  });
  writeContactsStore(home, [
    { first: 'Ada', last: 'Lovelace', phones: ['(555) 123-4567'] },
    { first: 'Grace', last: 'Hopper', emails: ['Grace@Example.com'] },
  ]);
}

function pngSize(png) {
  assert.equal(png.subarray(1, 4).toString(), 'PNG');
  return { width: png.readUInt32BE(16), height: png.readUInt32BE(20) };
}

describe('the app on a Messages store', () => {
  let app;
  let home;
  let opener;

  before(async () => {
    home = makeHome();
    writeStore(home);
    opener = fakeOpener(makeHome('opener-'));
    app = await App.launch({ display: xvfb.display, home, binDir: opener.binDir });
  });
  after(async () => {
    await app?.close();
  });

  test('shows one 552×828 window titled Chatbloomed with the app page', async () => {
    assert.equal(await app.session.getTitle(), 'Chatbloomed');
    const rect = await app.session.manage().window().getRect();
    assert.deepEqual([rect.width, rect.height], [552, 828]);
    // Centred on the 1280×1024 screen.
    assert.deepEqual([rect.x, rect.y], [(1280 - 552) / 2, (1024 - 828) / 2]);
    assert.deepEqual(await app.execute('return [innerWidth, innerHeight, location.href]'),
      [552, 828, 'app://localhost/index.html']);
    const png = await app.screenshot(path.join(artifactsDir, 'app-first-screen.png'));
    assert.deepEqual(pngSize(png), { width: 552, height: 828 });
  });

  test('the window can be made smaller and larger', async () => {
    for (const [width, height] of [[320, 240], [900, 1000], [552, 828]]) {
      await app.session.manage().window().setRect({ width, height });
      const rect = await app.session.manage().window().getRect();
      assert.deepEqual([rect.width, rect.height], [width, height]);
    }
  });

  test('the bridge object is frozen and stays in place', async () => {
    assert.deepEqual(await app.execute(`
      const bridge = window.__CHATBLOOMED__;
      try { window.__CHATBLOOMED__ = null; } catch {}
      try { bridge.invoke = null; } catch {}
      return [Object.isFrozen(bridge), window.__CHATBLOOMED__ === bridge, typeof bridge.invoke];`),
    [true, true, 'function']);
  });

  test('a page script fetches nothing, not even from the app scheme', async () => {
    assert.deepEqual(await app.executeAsync(`
      const done = arguments[0];
      const status = (address) => fetch(address).then(
        async (r) => r.status + ' ' + (await r.text()).slice(0, 14).toLowerCase(), () => 'failed');
      Promise.all(['app://localhost/index.html', 'app://localhost/', 'app://localhost/../index.html.br',
                   'app://elsewhere/index.html'].map(status)).then(done);`),
    ['failed', 'failed', 'failed', 'failed']);
  });

  test('check_permissions answers ok, whatever else is passed', async () => {
    for (const args of [[], [{}], [{ year: 2024 }]]) {
      const answer = await app.invoke('check_permissions', ...args);
      assert.equal(JSON.stringify(answer.resolved), '{"hasAccess":true,"reason":"ok"}');
    }
  });

  test('analyze_messages answers the record the engine computes, keys in order', async () => {
    const expected = execFileSync(path.join(buildDir, 'chatbloomed-analyze'), ['--year', '2024'], {
      env: { ...process.env, HOME: home, TZ: 'UTC' },
    }).toString();
    const answer = await app.invoke('analyze_messages', { year: 2024 });
    assert.ok(answer.resolved, JSON.stringify(answer));
    assert.equal(JSON.stringify(answer.resolved), JSON.stringify(JSON.parse(expected)));
    assert.equal(answer.resolved.totalMessages > 0, true);
    assert.equal(answer.resolved.topContacts[0].displayName, 'Ada Lovelace');
  });

  test('reading the store runs beside the window: other calls answer first, reads in order', async () => {
    const order = await app.executeAsync(`
      const done = arguments[0];
      const bridge = window.__CHATBLOOMED__;
      const order = [];
      const note = (label) => () => order.push(label);
      Promise.all([
        bridge.invoke('analyze_messages', { year: 2023 }).then(note('analyze 2023'), note('analyze 2023 failed')),
        bridge.invoke('check_permissions').then(note('check')),
        bridge.invoke('analyze_messages', { year: 2024 }).then(note('analyze 2024'), note('analyze 2024 failed')),
        bridge.invoke('analyze_messages', { year: '2024' }).then(note('bad year resolved'), note('bad year')),
      ]).then(() => done(order));`);
    assert.deepEqual(order, ['bad year', 'analyze 2023', 'check', 'analyze 2024']);
  });

  test('argument errors, unknown and plugin commands reject with the host text', async () => {
    const cases = [
      [['analyze_messages'], `${YEAR_ERROR}command analyze_messages missing required key year`],
      [['analyze_messages', {}], `${YEAR_ERROR}command analyze_messages missing required key year`],
      [['analyze_messages', { year: '2025' }], `${YEAR_ERROR}invalid type: string "2025", expected a 32-bit integer`],
      [['analyze_messages', { year: 2025.5 }], `${YEAR_ERROR}invalid type: floating point \`2025.5\`, expected a 32-bit integer`],
      [['analyze_messages', { year: 2147483648 }], `${YEAR_ERROR}invalid value: integer \`2147483648\`, expected a 32-bit integer`],
      [['analyze_messages', { year: null }], `${YEAR_ERROR}invalid type: null, expected a 32-bit integer`],
      [['open_imessage', {}], `${HANDLE_ERROR}command open_imessage missing required key phoneOrEmail`],
      [['open_imessage', { phoneOrEmail: 15551234567 }], `${HANDLE_ERROR}invalid type: integer \`15551234567\`, expected a string`],
      [['Check_Permissions'], 'Command Check_Permissions not found'],
      [['check_permissions '], 'Command check_permissions  not found'],
      [['plugin:shell|open', { path: 'https://example.com' }], 'Command plugin:shell|open not allowed by ACL'],
    ];
    for (const [args, text] of cases) {
      assert.deepEqual(await app.invoke(...args), { rejected: text }, JSON.stringify(args));
    }
    // A refused call leaves the bridge working.
    assert.equal((await app.invoke('check_permissions')).resolved.reason, 'ok');
    assert.deepEqual(opener.calls(), []);
  });

  test("a message without the bridge script's token is refused, and nothing runs", async () => {
    // Past the page's bridge, straight to the message handler: only the top
    // frame's bridge script knows this run's token.
    opener.clear();
    for (const text of ['{"cmd":"open_imessage","args":{"phoneOrEmail":"raw"}}', '0123456789abcdef0123456789abcdef{"cmd":"open_system_settings"}']) {
      assert.deepEqual(await app.post(text), { error: "Error: the command bridge only answers the app's own page" });
    }
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.deepEqual(opener.calls(), []);
  });

  test('hand-offs start the opener with the address as one argument', async () => {
    const cases = [
      [['open_imessage', { phoneOrEmail: '+15551234567' }], ['sms:+15551234567']],
      [['open_imessage', { phoneOrEmail: ' Jane Doe & Co; $(id) <jd@example.com> ' }], ['sms: Jane Doe & Co; $(id) <jd@example.com> ']],
      [['open_imessage', { phoneOrEmail: '' }], ['sms:']],
      [['open_system_settings'], [SETTINGS_ADDRESS]],
    ];
    for (const [args, expected] of cases) {
      opener.clear();
      assert.deepEqual(await app.invoke(...args), { resolved: null });
      assert.deepEqual(await opener.waitForCalls(1), [expected]);
    }
  });

  test('a hand-off that cannot start says why', async () => {
    opener.clear();
    // One argument may hold 128 KiB at most.
    assert.deepEqual(await app.invoke('open_imessage', { phoneOrEmail: '5'.repeat(200 * 1024) }),
      { rejected: 'could not start xdg-open: Argument list too long' });
    assert.deepEqual(await app.invoke('open_imessage', { phoneOrEmail: '+1\u0000; other' }),
      { rejected: 'could not start xdg-open: the address holds a NUL byte' });
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.deepEqual(opener.calls(), []);
  });

  test("the window never leaves the app page; clicks on the website's links open in the browser", async () => {
    opener.clear();
    const site = `https://${await app.execute('return SHARE_URL')}`;
    // Script-made navigations are refused outright, before anything is asked
    // of the network.
    await app.execute(`location.href = '${site}/script'; window.open('${site}/popup');`);
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.deepEqual(app.network.requests(), []);
    // Links the user clicks, in place or in a new window, go to the browser,
    // but only to the website; a script's click inside the user's own click
    // is a gesture, not a click, and goes nowhere.
    await app.execute(`
      const links = [['in-place', '${site}/in-place?a=1&b=2', ''], ['new-window', '${site}/new-window', '_blank'],
                     ['elsewhere', 'https://example.com/elsewhere', ''], ['plain-http', 'http://' + SHARE_URL + '/', ''],
                     ['relay', '#', '']];
      links.forEach(([id, href, target], i) => {
        const link = document.createElement('a');
        link.id = id;
        link.href = href;
        if (target) link.target = target;
        link.textContent = id;
        link.style.cssText = 'position:fixed;left:0;top:' + i * 60 + 'px;z-index:99999;padding:16px;background:#fff';
        document.body.append(link);
      });
      const hidden = document.createElement('a');
      hidden.href = '${site}/scripted';
      document.getElementById('relay').addEventListener('click', (event) => { event.preventDefault(); hidden.click(); });`);
    for (const id of ['elsewhere', 'plain-http', 'relay', 'in-place', 'new-window']) await app.click(`#${id}`);
    const calls = await opener.waitForCalls(2);
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.deepEqual(opener.calls().map((c) => c.join(' ')).sort(), [`${site}/in-place?a=1&b=2`, `${site}/new-window`]);
    assert.equal(calls.length, 2);
    assert.equal(await app.execute('return location.href'), 'app://localhost/index.html');
    assert.equal(await app.execute('document.querySelectorAll("#in-place,#new-window,#elsewhere,#plain-http,#relay").forEach((e) => e.remove()); return typeof window.__CHATBLOOMED__.invoke'), 'function');
  });

  test('a script cannot open an address, even from inside a real click', async () => {
    opener.clear();
    // A real click runs a handler that clicks outbound links (in place and in
    // a new window) and opens a window: all of it is the script's doing, and
    // a user gesture besides, so only the mouse button can tell.
    await app.execute(`
      const button = document.createElement('button');
      button.id = 'relay';
      button.textContent = 'relay';
      button.style.cssText = 'position:fixed;left:0;top:0;z-index:99999;padding:16px';
      button.addEventListener('click', () => {
        window.__relayed = (window.__relayed ?? 0) + 1;
        for (const target of ['', '_blank']) {
          const link = document.createElement('a');
          link.href = 'https://example.com/relayed' + target;
          if (target) link.target = target;
          document.body.append(link);
          link.click();
          link.remove();
        }
        window.open('https://example.com/relayed-open');
      });
      document.body.append(button);`);
    await app.click('#relay');
    await new Promise((resolve) => setTimeout(resolve, 1_000));
    assert.deepEqual(await app.execute('return [window.__relayed, location.href]'), [1, 'app://localhost/index.html']);
    assert.deepEqual(opener.calls(), []);
    await app.execute("document.getElementById('relay').remove()");
  });
});

describe('the app without a Messages store', () => {
  let app;
  let home;

  before(async () => {
    home = makeHome();
    app = await App.launch({ display: xvfb.display, home });
  });
  after(async () => {
    await app?.close();
  });

  test('reports not_found, and the analysis fails with its own text', async () => {
    assert.deepEqual(await app.invoke('check_permissions'), { resolved: { hasAccess: false, reason: 'not_found' } });
    assert.deepEqual(await app.invoke('analyze_messages', { year: 2024 }),
      { rejected: `Failed to open database: unable to open database file: ${messagesDb(home)}` });
    await app.screenshot(path.join(artifactsDir, 'app-without-store.png'));
  });

  test('closing the window ends the app', async () => {
    assert.equal(childrenNamed(app.service.pid, 'chatbloomed-aut').length, 1);
    await app.session.close().catch(() => {});
    const deadline = Date.now() + 30_000;
    while (childrenNamed(app.service.pid, 'chatbloomed-aut').length > 0 && Date.now() < deadline) {
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.deepEqual(childrenNamed(app.service.pid, 'chatbloomed-aut'), []);
  });
});

test('without a display the app stops with status 101 and says why', () => {
  const env = { ...process.env, HOME: makeHome() };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const result = spawnSync(productBinary, [], { env, encoding: 'utf8', timeout: 60_000 });
  assert.equal(result.status, 101);
  assert.match(result.stderr, /^running the application failed: cannot open the display\n$/);
});

// Descendants of `pid` whose command name starts with `name`.
function descendantsNamed(pid, name) {
  const children = childrenNamed(pid, '');
  return [...childrenNamed(pid, name), ...children.flatMap((child) => descendantsNamed(Number(child), name))];
}

// Children of `pid` whose command name starts with `name`.
function childrenNamed(pid, name) {
  return fs.readdirSync('/proc').filter((entry) => /^\d+$/.test(entry)).filter((entry) => {
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const comm = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      return ppid === pid && comm.startsWith(name);
    } catch {
      return false;
    }
  });
}

function accepts(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

test('the shipped app opens no remote inspector, whatever the environment asks', async () => {
  const home = makeHome();
  const listensWith = async (binary, variable) => {
    const port = await freePort();
    const app = startProcess(binary, [], {
      env: appEnvironment({ display: xvfb.display, home, env: { [variable]: `127.0.0.1:${port}` } }),
    });
    try {
      // Once the page's web process is up, the inspector server would be too.
      const deadline = Date.now() + 60_000;
      // The sandbox starts it under bwrap, a level further down.
      while (descendantsNamed(app.pid, 'WebKitWebProces').length === 0) {
        assert.ok(Date.now() < deadline && app.exitCode === null, `the app did not start: ${app.log}`);
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      return await accepts(port);
    } finally {
      await stopProcess(app);
    }
  };
  for (const variable of ['WEBKIT_INSPECTOR_SERVER', 'WEBKIT_INSPECTOR_HTTP_SERVER']) {
    // The automation build keeps the variable, which shows that it works.
    assert.equal(await listensWith(automationBinary, variable), true, `${variable} in the automation build`);
    assert.equal(await listensWith(productBinary, variable), false, `${variable} in the shipped app`);
  }
});
