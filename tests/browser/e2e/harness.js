// Drives the real app window end to end: a private X server (Xvfb), the
// WebKitGTK WebDriver, and the automation build of the app, which the driver
// starts with the environment given here (HOME, PATH, TZ), spoken to through
// the selenium-webdriver client. Every request has a client timeout, and
// everything started here is stopped by stopAll(), also when a test fails.
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { Builder, By, Key } from 'selenium-webdriver';
import { waitForServer } from 'selenium-webdriver/http/util.js';

import { makeHome } from './fixture.js';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const buildDir = path.resolve(repoRoot, process.env.CHATBLOOMED_BUILD_DIR ?? 'build');
export const automationBinary = path.join(buildDir, 'chatbloomed-automation');
export const productBinary = path.join(buildDir, 'chatbloomed');
export const proxyProbeBinary = path.join(buildDir, 'chatbloomed-proxy-probe');
export const artifactsDir = path.join(repoRoot, 'tests/browser/artifacts');

const REQUEST_TIMEOUT_MS = 60_000;
const STARTUP_TIMEOUT_MS = 60_000;

const running = new Set();

// Starts a process in its own process group, so that stopping it also stops
// what it started (the driver starts the app, the app its web processes).
export function startProcess(command, args, options = {}) {
  const child = spawn(command, args, { detached: true, stdio: ['ignore', 'ignore', 'pipe'], ...options });
  child.log = '';
  child.stderr?.on('data', (chunk) => {
    child.log = (child.log + chunk).slice(-20_000);
  });
  child.exited = once(child, 'exit').catch(() => {});
  running.add(child);
  child.on('exit', () => running.delete(child));
  return child;
}

export async function stopProcess(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const group = -child.pid;
  try { process.kill(group, 'SIGTERM'); } catch { /* already gone */ }
  const timer = setTimeout(() => { try { process.kill(group, 'SIGKILL'); } catch { /* gone */ } }, 5_000);
  await child.exited;
  clearTimeout(timer);
  // The group may outlive its leader for a moment (web processes).
  try { process.kill(group, 'SIGKILL'); } catch { /* gone */ }
}

export async function stopAll() {
  await Promise.all([...running].map(stopProcess));
}

process.on('exit', () => {
  for (const child of running) {
    try { process.kill(-child.pid, 'SIGKILL'); } catch { /* gone */ }
  }
});

// An X server on a display that no one uses: Xvfb picks it and tells us.
export async function startXvfb() {
  const xvfb = startProcess('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  let text = '';
  const display = await withTimeout(new Promise((resolve, reject) => {
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}: ${xvfb.log}`)));
  }), STARTUP_TIMEOUT_MS, 'Xvfb did not report a display');
  return { display, process: xvfb };
}

export async function freePort() {
  const server = net.createServer();
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  server.close();
  await once(server, 'close');
  return port;
}

function withTimeout(promise, ms, message) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(message)), ms); }),
  ]).finally(() => clearTimeout(timer));
}

// The WebDriver client has no timeout of its own: every connection it opens
// is closed with an error once it has waited this long without an answer,
// so a driver or app that stops answering fails a test instead of hanging it.
// (Without keep-alive, each request gets a fresh connection and its own clock.)
class DeadlineAgent extends http.Agent {
  constructor(timeoutMs) {
    super({ keepAlive: false });
    this.timeoutMs = timeoutMs;
  }

  createConnection(options, callback) {
    const socket = super.createConnection(options, callback);
    socket.setTimeout(this.timeoutMs, () => {
      socket.destroy(new Error(`no answer from WebKitWebDriver within ${this.timeoutMs} ms`));
    });
    return socket;
  }
}

// Stands in for the network: the app runs with this as its web proxy, so
// every request its web view sends to an address outside the app (a fetch,
// an image, a font, a frame; plain or TLS) arrives here first. The request
// line is written down and refused; nothing is passed on.
export async function startNetworkTrap() {
  const requests = [];
  const sockets = new Set();
  const server = net.createServer((socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
    socket.on('error', () => {});
    socket.once('data', (chunk) => {
      requests.push(String(chunk).split('\r\n', 1)[0]);
      socket.end('HTTP/1.1 502 Bad Gateway\r\ncontent-length: 0\r\nconnection: close\r\n\r\n');
    });
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const proxy = `http://127.0.0.1:${server.address().port}`;
  return {
    requests: () => [...requests],
    // The driver reaches the app on 127.0.0.1 through the same settings, so
    // that address alone goes direct.
    env: {
      http_proxy: proxy, https_proxy: proxy, all_proxy: proxy,
      HTTP_PROXY: proxy, HTTPS_PROXY: proxy, ALL_PROXY: proxy,
      no_proxy: '127.0.0.1', NO_PROXY: '127.0.0.1',
    },
    close: () => new Promise((resolve) => {
      server.close(resolve);
      for (const socket of sockets) socket.destroy();
    }),
  };
}

// The environment the app runs with: no session bus or accessibility bus is
// needed, and none is started on the fly.
export function appEnvironment({ display, home, binDir, env = {} }) {
  const runtimeDir = makeHome('runtime-');
  return {
    ...process.env,
    DISPLAY: display,
    HOME: home,
    PATH: binDir ? `${binDir}${path.delimiter}${process.env.PATH}` : process.env.PATH,
    XDG_RUNTIME_DIR: runtimeDir,
    DBUS_SESSION_BUS_ADDRESS: 'disabled:',
    NO_AT_BRIDGE: '1',
    GTK_A11Y: 'none',
    GDK_BACKEND: 'x11',
    TZ: 'UTC',
    ...env,
  };
}

// A home holding a small generated history whose last year is 2025, and
// the zone to read it in: west of UTC, so that its last evening stays in
// 2025 (east of it, a message or two would move into 2026).
export function homeEndedIn2025() {
  const home = makeHome();
  const timeZone = 'America/St_Johns';
  execFileSync(path.join(buildDir, 'chatbloomed-demo-home'), [home, '--messages', '4000', '--seed', '5', '--year', '2025'],
    { env: { ...process.env, HOME: home, TZ: timeZone } });
  return { home, timeZone };
}

// One running app and its WebDriver session. `session` is the client's
// WebDriver object, for everything the helpers below don't cover.
// A waitFor expression: no card is still sliding or fading (the theme's
// endless animations don't count).
export const DECK_SETTLED = `document.getAnimations().every((animation) => !(animation instanceof CSSTransition))`;

// An execute-script body: the deck on screen, each card as the name it gives
// a screen reader, its state ("active", "exit" or "waiting") and, for each
// class named in the first argument, the texts of its parts of that class.
// What the cards say is the page suite's to check; this only finds values.
export const READ_CARDS = `
  const kinds = arguments[0] ?? [];
  return [...document.querySelectorAll('#bloomed-cards > .bloomed-card')].map((card) => ({
    name: card.getAttribute('aria-label'),
    state: card.classList.contains('active') ? 'active' : card.classList.contains('exit') ? 'exit' : 'waiting',
    texts: Object.fromEntries(kinds.map((kind) => [kind, [...card.querySelectorAll('.' + kind)].map((n) => n.textContent)])),
  }));`;

// Counts as the page writes them in the en-US the tests give the app.
export const enUS = (n) => new Intl.NumberFormat('en-US').format(n);

export class App {
  static async launch({ display, home, binDir, env }) {
    const port = await freePort();
    const network = await startNetworkTrap();
    const environment = appEnvironment({ display, home, binDir, env: { ...network.env, ...env } });
    const service = startProcess('WebKitWebDriver', [`--port=${port}`], { env: environment });
    const base = `http://127.0.0.1:${port}`;
    try {
      await waitForServer(base, STARTUP_TIMEOUT_MS, service.exited);
    } catch (error) {
      await stopProcess(service);
      await network.close();
      throw new Error(`WebKitWebDriver did not start: ${error?.message ?? 'it exited'}\n${service.log}`);
    }
    // The driver waits for ever for a browser that never offers automation;
    // the switch and the client timeout keep that from hanging the tests.
    let session;
    try {
      // The driver matches the browser name against the name the app gives
      // its automation session.
      session = await new Builder()
        .usingServer(base)
        .usingHttpAgent(new DeadlineAgent(REQUEST_TIMEOUT_MS))
        .withCapabilities({
          browserName: 'Chatbloomed',
          'webkitgtk:browserOptions': { binary: automationBinary, args: ['--automation'] },
        })
        .build();
      await session.manage().setTimeouts({ script: REQUEST_TIMEOUT_MS - 5_000 });
    } catch (error) {
      await stopProcess(service);
      await network.close();
      throw new Error(`no WebDriver session: ${error.message}\n${service.log}`);
    }
    return new App(session, service, network, environment);
  }

  constructor(session, service, network, environment) {
    this.session = session;
    this.service = service;
    // network.requests(): every request that tried to leave the app.
    this.network = network;
    this.environment = environment;
  }

  // Loads `address` in a bare WebKitGTK window of its own, on the app's
  // display and with the app's environment, and waits until it has ended.
  // Nothing of the app's page is involved: what it sends shows what the
  // trap would see of a request WebKit let out.
  async loadOutsideApp(address) {
    const probe = startProcess(proxyProbeBinary, [address], { env: this.environment });
    try {
      await withTimeout(probe.exited, STARTUP_TIMEOUT_MS, 'the proxy probe did not end');
    } catch (error) {
      throw new Error(`${error.message}\n${probe.log}`);
    } finally {
      await stopProcess(probe);
    }
    return probe.log;
  }

  execute(script, ...args) {
    return this.session.executeScript(script, ...args);
  }

  executeAsync(script, ...args) {
    return this.session.executeAsyncScript(script, ...args);
  }

  // Calls a command through the page's bridge. A rejection comes back as a
  // value ({rejected: text}): WebDriver cannot carry a rejected string.
  invoke(name, ...args) {
    return this.executeAsync(`
      const [name, args, done] = arguments.length === 3 ? arguments : [arguments[0], undefined, arguments[1]];
      const bridge = window.__CHATBLOOMED__;
      (args === undefined ? bridge.invoke(name) : bridge.invoke(name, args)).then(
        (value) => done({ resolved: JSON.stringify(value) }),
        (error) => done({ rejected: error }));`, name, ...args).then((answer) => (
      'resolved' in answer ? { resolved: JSON.parse(answer.resolved) } : answer));
  }

  // Posts a raw message text to the host, past the page's stringify, and
  // returns the host's raw reply text.
  post(text) {
    return this.executeAsync(`
      const [text, done] = arguments;
      window.webkit.messageHandlers.chatbloomed.postMessage(text).then(
        (reply) => done({ reply }), (error) => done({ error: String(error) }));`, text);
  }

  // Waits in the page until `expression` is truthy, checking every 20 ms,
  // and returns its value; an element comes back as `true`. The value
  // crosses as JSON text: handing the driver a live element to serialise
  // once failed in CI with "Could not parse script result" while the deck
  // was still drawing. The wait must end within the script timeout.
  async waitFor(expression, timeoutMs = 20_000) {
    const answer = await this.executeAsync(`
      const [timeoutMs, done] = arguments;
      const deadline = Date.now() + timeoutMs;
      const poll = () => {
        let value;
        try { value = (${expression}); } catch (error) { value = undefined; }
        if (value) done({ json: JSON.stringify(value instanceof Node ? true : value) });
        else if (Date.now() > deadline) done({ timedOut: true });
        else setTimeout(poll, 20);
      };
      poll();`, timeoutMs);
    if (answer.timedOut) throw new Error(`timed out waiting for ${expression}`);
    return JSON.parse(answer.json);
  }

  // The system clipboard's text, pasted with the keyboard into a text field
  // laid over the page for the moment, as a user would paste it.
  async pasteClipboard() {
    await this.execute(`
      const field = document.createElement('textarea');
      field.id = 'e2e-paste';
      field.style.cssText = 'position:fixed;left:0;top:0;width:200px;height:60px;z-index:99999';
      document.body.append(field);`);
    try {
      await this.click('#e2e-paste');
      await this.session.actions().keyDown(Key.CONTROL).sendKeys('v').keyUp(Key.CONTROL).perform();
      return await this.waitFor("document.getElementById('e2e-paste').value", 5_000);
    } finally {
      await this.execute("document.getElementById('e2e-paste').remove()");
    }
  }

  async screenshot(file) {
    const png = Buffer.from(await this.session.takeScreenshot(), 'base64');
    if (file) {
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.writeFileSync(file, png);
    }
    return png;
  }

  find(css) {
    return this.session.findElement(By.css(css));
  }

  async click(css) {
    await (await this.find(css)).click();
  }

  // One key pressed and released, sent to whatever has the focus.
  async pressKey(key) {
    await this.session.actions().keyDown(key).keyUp(key).perform();
  }

  async close() {
    try {
      await this.session.quit();
    } catch {
      // Closing the window ends the app, which the driver may report as an error.
    }
    await stopProcess(this.service);
    await this.network.close();
  }
}

// A folder for PATH whose xdg-open records each start: one file per start,
// its arguments NUL-separated.
export function fakeOpener(dir) {
  const binDir = path.join(dir, 'bin');
  const callsDir = path.join(dir, 'opener-calls');
  fs.mkdirSync(binDir, { recursive: true });
  fs.mkdirSync(callsDir, { recursive: true });
  const script = `#!/bin/sh
f=$(mktemp '${callsDir}/call.XXXXXX') || exit 1
for a in "$@"; do printf '%s\\0' "$a"; done > "$f"
mv "$f" "$f.done"
`;
  fs.writeFileSync(path.join(binDir, 'xdg-open'), script, { mode: 0o755 });
  return {
    binDir,
    clear() {
      for (const name of fs.readdirSync(callsDir)) fs.rmSync(path.join(callsDir, name));
    },
    calls() {
      return fs.readdirSync(callsDir).filter((name) => name.endsWith('.done')).map((name) => {
        const parts = fs.readFileSync(path.join(callsDir, name), 'utf8').split('\0');
        parts.pop();
        return parts;
      });
    },
    async waitForCalls(count, timeoutMs = 20_000) {
      const deadline = Date.now() + timeoutMs;
      while (this.calls().length < count && Date.now() < deadline) {
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      return this.calls();
    },
  };
}
