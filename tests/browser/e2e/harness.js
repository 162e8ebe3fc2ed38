// Drives the real app window end to end: a private X server (Xvfb), the
// WebKitGTK WebDriver, and the automation build of the app, which the driver
// starts with the environment given here (HOME, PATH, TZ). Every request has
// a client timeout, and everything started here is stopped by stopAll(),
// also when a test fails.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { makeHome } from './fixture.js';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const buildDir = path.resolve(repoRoot, process.env.CHATBLOOMED_BUILD_DIR ?? 'build');
export const automationBinary = path.join(buildDir, 'chatbloomed-automation');
export const productBinary = path.join(buildDir, 'chatbloomed');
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

export class WebDriverError extends Error {}

async function request(base, method, route, body, timeoutMs = REQUEST_TIMEOUT_MS) {
  const response = await fetch(base + route, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json; charset=utf-8' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const payload = await response.json();
  if (!response.ok || (payload.value && payload.value.error)) {
    throw new WebDriverError(`${method} ${route}: ${payload.value?.error} ${payload.value?.message ?? ''}`);
  }
  return payload.value;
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

// One running app and its WebDriver session.
export class App {
  static async launch({ display, home, binDir, env }) {
    const port = await freePort();
    const driver = startProcess('WebKitWebDriver', [`--port=${port}`], {
      env: appEnvironment({ display, home, binDir, env }),
    });
    const base = `http://127.0.0.1:${port}`;
    const deadline = Date.now() + STARTUP_TIMEOUT_MS;
    for (;;) {
      try {
        await request(base, 'GET', '/status', undefined, 2_000);
        break;
      } catch (error) {
        if (driver.exitCode !== null || Date.now() > deadline) {
          await stopProcess(driver);
          throw new Error(`WebKitWebDriver did not start: ${error.message}\n${driver.log}`);
        }
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    }
    let session;
    try {
      // The driver waits for ever for a browser that never offers automation;
      // the switch and the client timeout keep that from hanging the tests.
      session = await request(base, 'POST', '/session', {
        capabilities: {
          alwaysMatch: {
            'webkitgtk:browserOptions': { binary: automationBinary, args: ['--automation'] },
          },
        },
      }, STARTUP_TIMEOUT_MS);
    } catch (error) {
      await stopProcess(driver);
      throw new Error(`no WebDriver session: ${error.message}\n${driver.log}`);
    }
    const app = new App(base, session.sessionId, driver);
    await app.command('POST', '/timeouts', { script: REQUEST_TIMEOUT_MS - 5_000 });
    return app;
  }

  constructor(base, sessionId, driver) {
    this.base = base;
    this.sessionId = sessionId;
    this.driver = driver;
  }

  command(method, route, body) {
    return request(this.base, method, `/session/${this.sessionId}${route}`, body);
  }

  execute(script, ...args) {
    return this.command('POST', '/execute/sync', { script, args });
  }

  executeAsync(script, ...args) {
    return this.command('POST', '/execute/async', { script, args });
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

  async screenshot(file) {
    const png = Buffer.from(await this.command('GET', '/screenshot'), 'base64');
    if (file) {
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.writeFileSync(file, png);
    }
    return png;
  }

  async find(css) {
    const found = await this.command('POST', '/element', { using: 'css selector', value: css });
    return Object.values(found)[0];
  }

  async click(css) {
    await this.command('POST', `/element/${await this.find(css)}/click`, {});
  }

  async pressKey(key) {
    await this.command('POST', '/actions', {
      actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }] }],
    });
  }

  async close() {
    try {
      await request(this.base, 'DELETE', `/session/${this.sessionId}`, undefined, 10_000);
    } catch {
      // Closing the window ends the app, which the driver may report as an error.
    }
    await stopProcess(this.driver);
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
