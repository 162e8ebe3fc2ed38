// What the stores and the web hold is never trusted by the real app window:
// names and group names full of markup show as text, the window never goes
// to another address, and a frame from elsewhere never gets near the bridge.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { once } from 'node:events';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { App, DECK_SETTLED, READ_CARDS, buildDir, fakeOpener, startXvfb, stopAll } from './harness.js';
import { appleNanos, makeHome, writeContactsStore, writeMessagesStore } from './fixture.js';

// Each payload flags `top.__pwned` if it ever runs as script; none has a
// blank, so that the summary tile shows the first one whole.
const IMG = '<img/src/onerror=top.__pwned=1>';
const SCRIPT_END = '</script>"&\'';
const SCRIPT = '<script>top.__pwned=3</script>';
const SVG_HANDLE = '<svg/onload=top.__pwned=4>';
const GROUP = '<b>"Q&A"</b> &amp; </script><script>top.__pwned=5</script>';
const GRAVE = '<img src=x onerror="top.__pwned=6">';

// Four people and three groups, every name hostile: #1 is IMG &amp;,
// #2 leaves the user on read, the user leaves #3 on read, #4 is a handle
// that Contacts doesn't know; a named group the user lurks in, an unnamed
// one named after its members, and a named graveyard from the year before.
function writeHostileStore(home, year) {
  const messages = [];
  const at = (day, hour, minute = 0) => appleNanos(year, 1 + Math.floor(day / 28), 1 + (day % 28), hour, minute);
  for (let day = 0; day < 20; day += 1) {
    messages.push({ handle: 1, fromMe: false, date: at(day, 9), text: 'morning 🌞' });
    messages.push({ handle: 1, fromMe: true, date: at(day, 9, 5), text: 'hey <b>you</b> & 😂' });
  }
  for (let day = 0; day < 20; day += 2) messages.push({ handle: 2, fromMe: true, date: at(day, 20), text: 'hello?' });
  for (let day = 1; day < 16; day += 2) messages.push({ handle: 3, fromMe: false, date: at(day, 22), text: 'ping' });
  for (let i = 0; i < 6; i += 1) messages.push({ handle: 4, fromMe: i % 2 === 0, date: at(40 + i, 13), text: '🎉' });
  for (let i = 0; i < 100; i += 1) {
    messages.push({ handle: i % 10 === 0 ? 0 : 1 + (i % 3), fromMe: i % 10 === 0, date: at(60 + (i % 20), 18, i % 60), chat: 1 });
  }
  for (let i = 0; i < 60; i += 1) {
    messages.push({ handle: i % 3 === 0 ? 4 : 0, fromMe: i % 3 !== 0, date: at(90 + (i % 20), 12, i % 60), chat: 2 });
  }
  for (let i = 0; i < 151; i += 1) {
    messages.push({ handle: i % 2 ? 3 : 0, fromMe: i % 2 === 0, date: appleNanos(year - 1, 3, 1 + (i % 28), 10, i % 60), chat: 3 });
  }
  writeMessagesStore(home, {
    handles: ['+15550100001', 'two@example.com', '+15550100003', SVG_HANDLE],
    chats: [
      { identifier: 'chat100', name: GROUP, handles: [1, 2, 3] },
      { identifier: 'chat200', name: null, handles: [2, 4, 1] },
      { identifier: 'chat300', name: GRAVE, handles: [1, 3] },
    ],
    messages,
  });
  writeContactsStore(home, [
    { first: IMG, last: '&amp;', phones: ['+1 555 010 0001'] },
    { first: SCRIPT_END, emails: ['two@example.com'] },
    { first: '<b>Bold</b>', last: SCRIPT, phones: ['555-010-0003'] },
  ]);
}

let xvfb;
before(async () => { xvfb = await startXvfb(); });
after(stopAll);

describe('the app on a store of hostile names', () => {
  let app;
  let home;
  let opener;

  before(async () => {
    home = makeHome();
    opener = fakeOpener(makeHome('opener-'));
    app = await App.launch({ display: xvfb.display, home, binDir: opener.binDir, env: { LANG: 'en_US.UTF-8' } });
    writeHostileStore(home, await app.execute('return YEAR'));
  });
  after(async () => {
    await app?.close();
  });

  test('names and group names show as the text they are: no element made, no script run', async () => {
    const year = await app.execute('return YEAR');
    const record = JSON.parse(execFileSync(path.join(buildDir, 'chatbloomed-analyze'), ['--year', String(year)], {
      env: { ...process.env, HOME: home, TZ: 'UTC' },
    }));
    // The record carries every payload to the page, in every place a name goes.
    const groups = record.groupChatInsights;
    assert.deepEqual(record.topContacts.map((c) => c.displayName),
      [`${IMG} &amp;`, SCRIPT_END, `<b>Bold</b> ${SCRIPT}`, SVG_HANDLE]);
    assert.deepEqual([record.leftOnReadKing?.displayName, record.youGhostedMost?.displayName],
      [SCRIPT_END, `<b>Bold</b> ${SCRIPT}`]);
    assert.deepEqual(
      ['mostActive', 'yourTopGroup', 'theCarrier', 'theLurker', 'graveyard'].map((award) => groups[award]?.name),
      [GROUP, `${SCRIPT_END}, ${SVG_HANDLE} & ${IMG}`, `${SCRIPT_END}, ${SVG_HANDLE} & ${IMG}`, GROUP, GRAVE]);

    await app.click('#btn-get-started');
    await app.waitFor("document.querySelector('#screen-bloomed.active .bloomed-card.active')", 50_000);
    // Give any image error or loaded frame a moment to run its payload.
    await new Promise((resolve) => setTimeout(resolve, 500));

    // Every name the record carries shows as itself, in every place it goes.
    const cards = await app.execute(READ_CARDS, ['card-name', 'top-name', 'share-contact-name', 'stat-value']);
    const shown = (name, kind) => cards.find((card) => card.name === name).texts[kind];
    const people = record.topContacts.map((c) => c.displayName);
    assert.deepEqual(shown('Your Top 5', 'top-name'), people);
    assert.deepEqual(shown("That's a wrap! Wanna share the app?", 'share-contact-name'), people);
    // The unnamed group's name, made of three payloads, runs past the 64
    // characters (all ASCII here) a name is shown with.
    const cut = (name) => (name.length > 64 ? name.slice(0, 64) + '…' : name);
    // The #1 person texts daily, so the longest streak is theirs too.
    assert.equal(record.longestStreak?.displayName, people[0]);
    assert.deepEqual(cards.flatMap((card) => card.texts['card-name']).sort(), [
      people[0], people[0], record.leftOnReadKing.displayName, record.youGhostedMost.displayName,
      ...['mostActive', 'yourTopGroup', 'theCarrier', 'theLurker', 'graveyard'].map((award) => cut(groups[award].name)),
    ].sort());
    // The #1 person's first word, shown uncut, is the payload itself.
    assert.ok(shown(`Your ${year} in Messages`, 'stat-value').includes(IMG));
    assert.deepEqual(await app.execute(`return {
      tags: [...new Set([...document.querySelectorAll('#bloomed-cards *')].map((e) => e.tagName.toLowerCase()))].sort(),
      pwned: window.__pwned ?? null,
      shareIds: [...document.querySelectorAll('.share-contact-btn')].map((b) => b.dataset.identifier),
    }`), {
      // The day's chart is drawn by the page, of its own parts; the lists
      // are the pictures' size and names choices.
      tags: ['br', 'button', 'div', 'h1', 'h2', 'line', 'option', 'rect', 'section', 'select', 'span', 'svg', 'text'],
      pwned: null,
      shareIds: ['+15550100001', 'two@example.com', '+15550100003', SVG_HANDLE],
    });
  });

  test('a handle full of markup reaches the opener as one literal argument', async () => {
    const count = await app.execute('return state.cards.length');
    for (let i = 1; i < count; i += 1) await app.execute('nextCard()');
    await app.waitFor(`document.querySelectorAll('.bloomed-card')[${count - 1}].classList.contains('active')`);
    await app.waitFor(DECK_SETTLED);
    opener.clear();
    await app.click('.bloomed-card.active .share-contact:nth-child(4) .share-contact-btn');
    assert.deepEqual(await opener.waitForCalls(1), [[`sms:${SVG_HANDLE}`]]);
    assert.equal(await app.execute('return window.__pwned ?? null'), null);
  });

  test('the window goes to no other address, by any road', async () => {
    opener.clear();
    await app.execute(`
      const form = document.createElement('form');
      form.action = 'https://example.com/form';
      form.method = 'post';
      document.body.append(form);
      form.submit();
      const refresh = document.createElement('meta');
      refresh.httpEquiv = 'refresh';
      refresh.content = '0; url=https://example.com/refresh';
      document.head.append(refresh);
      location.assign('data:text/html,<script>top.__pwned=7<\\/script>');
      location.replace('file:///etc/passwd');
      history.pushState(null, '', '/elsewhere');
      history.replaceState(null, '', '/index.html');`);
    await new Promise((resolve) => setTimeout(resolve, 1_500));
    assert.deepEqual(await app.execute('return [location.href, typeof window.__CHATBLOOMED__.invoke, window.__pwned ?? null]'),
      ['app://localhost/index.html', 'function', null]);
    assert.deepEqual(opener.calls(), []);
    assert.deepEqual(app.network.requests(), []);
  });

  test('frames from elsewhere never load, and no frame gets the bridge', async () => {
    opener.clear();
    // Each frame, if it ever ran, would report what it can reach and try
    // the host directly. One is offered by a web server on this machine,
    // which the app reaches without the proxy. As a control, the page writes
    // the same probe into a blank frame of its own origin: that one runs and
    // reaches the message handler, but without the top frame's token the
    // host refuses it.
    const probe = `<script>
      const handler = window.webkit?.messageHandlers?.chatbloomed;
      parent.postMessage({ href: location.href, bridge: typeof window.__CHATBLOOMED__, handler: typeof handler }, '*');
      handler?.postMessage('{"cmd":"open_imessage","args":{"phoneOrEmail":"from a frame"}}')
        .then((reply) => parent.postMessage({ reply }, '*'), (error) => parent.postMessage({ refused: String(error) }, '*'));
    </script>`;
    const served = [];
    const server = http.createServer((request, response) => {
      served.push(request.url);
      response.setHeader('content-type', 'text/html');
      response.end(probe);
    });
    server.listen(0, '127.0.0.1');
    await once(server, 'listening');
    const local = `http://127.0.0.1:${server.address().port}/frame`;
    const result = await app.executeAsync(`
      const [probe, local, done] = arguments;
      const heard = [];
      window.addEventListener('message', (event) => heard.push(event.data));
      const sources = [
        { src: 'data:text/html,' + encodeURIComponent(probe) },
        { src: 'https://example.com/frame' },
        { src: local },
        { src: 'app://elsewhere/index.html' },
        { srcdoc: probe },
        { srcdoc: probe, sandbox: 'allow-scripts' },
        { src: 'app://localhost/index.html' },
      ];
      const frames = sources.map((attributes) => {
        const frame = document.createElement('iframe');
        for (const [name, value] of Object.entries(attributes)) frame.setAttribute(name, value);
        document.body.append(frame);
        return frame;
      });
      const own = document.createElement('iframe');
      document.body.append(own);
      own.contentDocument.write(probe);
      own.contentDocument.close();
      setTimeout(() => done({
        heard,
        frames: frames.map((frame) => {
          try {
            return [frame.contentWindow.location.href, typeof frame.contentWindow.__CHATBLOOMED__];
          } catch {
            return ['cross-origin'];
          }
        }),
      }), 2_000);`, probe, local);
    server.close();
    assert.deepEqual(result, {
      // A document written by the page takes the page's address.
      heard: [
        { href: 'app://localhost/index.html', bridge: 'undefined', handler: 'object' },
        { refused: "Error: the command bridge only answers the app's own page" },
      ],
      frames: [
        ['about:blank', 'undefined'],
        ['about:blank', 'undefined'],
        ['about:blank', 'undefined'],
        ['about:blank', 'undefined'],
        ['about:blank', 'undefined'],
        // A sandboxed frame is of no origin, even while blank.
        ['cross-origin'],
        // Not even the app's own page may be framed.
        ['about:blank', 'undefined'],
      ],
    });
    assert.deepEqual(served, []);
    assert.deepEqual(opener.calls(), []);
    assert.deepEqual(app.network.requests(), []);
    await app.execute("document.querySelectorAll('iframe').forEach((frame) => frame.remove())");
  });

  // The page's policy stops what a page script would fetch before the
  // network is asked; each block is reported, so the silence above is the
  // policy's doing.
  test("the page policy blocks a page script's requests, and says so", async () => {
    const blocked = await app.executeAsync(`
      const done = arguments[0];
      const blocked = [];
      document.addEventListener('securitypolicyviolation', (event) => blocked.push(event.effectiveDirective + ' ' + event.blockedURI));
      new Image().src = 'http://example.org/control.png';
      fetch('https://example.com/control').catch(() => {});
      setTimeout(() => done(blocked.sort()), 1_000);`);
    assert.deepEqual(blocked, ['connect-src https://example.com/control', 'img-src http://example.org/control.png']);
    assert.deepEqual(app.network.requests(), []);
  });

  // The silence above would also be heard if WebKit went round the trap: a
  // bare WebKit window with the app's environment must be caught in it.
  test('a request WebKit lets out of a window reaches the trap', async () => {
    assert.deepEqual(app.network.requests(), []);
    const log = await app.loadOutsideApp('http://network-trap-control.invalid/');
    assert.deepEqual(app.network.requests(), ['GET http://network-trap-control.invalid/ HTTP/1.1'], log);
  });
});
