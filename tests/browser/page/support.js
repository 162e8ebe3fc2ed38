// Opens the built page in Chromium with a scripted stand-in for the host's
// command bridge, Playwright's clock and a network that serves the page alone.
import { chromium } from 'playwright-core';
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const PAGE_FILE = resolve(process.env.CHATBLOOMED_PAGE ?? join(here, '../../../build/ui/index.html'));
// Served from an https origin so the clipboard behaves as in a secure app scheme.
export const PAGE_ORIGIN = 'https://chatbloomed.test';
export const PAGE_URL = PAGE_ORIGIN + '/index.html';
export const START_TIME = new Date('2031-06-15T12:00:00');

// The share address the build wrote in, read back from the same build's cache.
export function builtShareUrl() {
  const cache = readFileSync(join(dirname(PAGE_FILE), '..', 'CMakeCache.txt'), 'utf8');
  const match = /^CHATBLOOMED_SHARE_URL:STRING=(.*)$/m.exec(cache);
  if (!match) throw new Error('CHATBLOOMED_SHARE_URL missing from the build cache');
  return match[1];
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
}

// Runs in the page before its script: the bridge object the shell injects.
// `script` maps a command name to its outcomes, used in order with the last
// one repeating: {result}, {error}, or 'hold' (settled later by settle()).
function installBridge(script) {
  const queues = {};
  for (const [name, outcomes] of Object.entries(script)) queues[name] = [...outcomes];
  const calls = [];
  const held = [];
  window.__bridgeStandIn = { calls, held };
  const bridge = Object.freeze({
    invoke(name, args) {
      calls.push(arguments.length > 1 ? [name, JSON.parse(JSON.stringify(args))] : [name]);
      const queue = queues[name];
      if (!queue || queue.length === 0) return Promise.reject('Command ' + name + ' not found');
      const outcome = queue.length > 1 ? queue.shift() : queue[0];
      if (outcome === 'hold') return new Promise((res, rej) => held.push({ name, res, rej }));
      if ('error' in outcome) return Promise.reject(outcome.error);
      return Promise.resolve(structuredClone(outcome.result));
    },
  });
  Object.defineProperty(window, '__CHATBLOOMED__', { value: bridge });
}

// Replaces the system clipboard's writeText by one that refuses.
function refuseClipboard() {
  Clipboard.prototype.writeText = () => Promise.reject(new DOMException('refused', 'NotAllowedError'));
}

// The language the web view reports, as a session without one (C, POSIX) gives it.
function reportLanguage(language) {
  Object.defineProperty(Navigator.prototype, 'language', { get: () => language });
  Object.defineProperty(Navigator.prototype, 'languages', { get: () => [language] });
}

export async function openPage(browser, {
  bridge = {}, viewport = { width: 552, height: 828 }, locale = 'en-US', clipboard = 'grant', time = START_TIME,
  language, reducedMotion = 'no-preference', hash = '',
} = {}) {
  const context = await browser.newContext({ viewport, locale, reducedMotion });
  if (language) await context.addInitScript(reportLanguage, language);
  if (clipboard === 'grant') {
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: PAGE_ORIGIN });
  } else if (clipboard === 'refuse') {
    await context.addInitScript(refuseClipboard);
  }
  const requests = [];
  await context.route('**/*', (route) => {
    const url = route.request().url();
    requests.push(url);
    if (url === PAGE_URL) return route.fulfill({ path: PAGE_FILE, contentType: 'text/html; charset=utf-8' });
    return route.abort();
  });
  await context.addInitScript(installBridge, bridge);
  await context.addInitScript(installDescriber);
  const page = await context.newPage();
  const consoleLines = [];
  page.on('console', (message) => consoleLines.push(message.text()));
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(String(error)));
  // From here on, page time moves only when a test says so.
  await page.clock.install({ time });
  await page.clock.pauseAt(new Date(time.getTime() + 1000));
  await page.goto(PAGE_URL + hash);
  return { context, page, requests, consoleLines, pageErrors };
}

export const ACCESS = { result: { hasAccess: true, reason: 'ok' } };

// Settles the oldest held bridge call with {result} or {error}.
export function settle(page, outcome) {
  return page.evaluate((o) => {
    const call = window.__bridgeStandIn.held.shift();
    if ('error' in o) call.rej(o.error); else call.res(o.result);
  }, outcome);
}

export const bridgeCalls = (page) => page.evaluate(() => window.__bridgeStandIn.calls);
export const activeScreen = (page) => page.evaluate(() => document.querySelector('.screen.active').id);
export const textOf = (page, selector) => page.evaluate((s) => document.querySelector(s).textContent, selector);

// A real pointer click at the middle of the element (or at an offset from its
// top-left corner): hit-testing decides what receives it, as for a user.
// Scrolls it into view first, as a user would in a small window, and waits
// for it to stop moving: cards slide on real time.
export async function clickAt(page, selector, offset) {
  await page.locator(selector).evaluate((node) => node.scrollIntoView({ block: 'nearest' }));
  // A card that has only just been put on show may not have begun to slide:
  // asking for the animations starts them, and they are waited out.
  await page.waitForFunction(() => document.getAnimations().every((a) => !(a instanceof CSSTransition)));
  let box = await page.locator(selector).boundingBox();
  for (let tries = 0; tries < 40; tries++) {
    await new Promise((done) => setTimeout(done, 25));
    const now = await page.locator(selector).boundingBox();
    if (JSON.stringify(now) === JSON.stringify(box)) break;
    box = now;
  }
  if (!box) throw new Error(`${selector} is not on screen`);
  const [x, y] = offset ? [box.x + offset.x, box.y + offset.y] : [box.x + box.width / 2, box.y + box.height / 2];
  await page.mouse.click(x, y);
}

// Welcome -> access check -> analysis -> deck, with the record as the answer.
export async function openDeck(browser, record, options = {}) {
  const opened = await openPage(browser, {
    ...options,
    bridge: { check_permissions: [ACCESS], analyze_messages: [{ result: record }], ...options.bridge },
  });
  await clickAt(opened.page, '#btn-get-started');
  await opened.page.clock.runFor(500);
  return opened;
}

// Runs in the page before its script: describes a card as text, its colour
// and its parts in document order, each "part: text" with line breaks as "/"
// (the tools at every card's foot left out).
function installDescriber() {
  const PARTS = [
    'badge', 'card-label', 'card-stat', 'card-name', 'card-unit', 'card-subtext', 'card-tease', 'card-emoji',
    'top-rank', 'top-name', 'top-value', 'emoji-icon', 'emoji-count', 'stat-icon', 'stat-value', 'stat-label',
    'share-contact-rank', 'share-contact-name', 'share-contact-btn', 'share-divider', 'share-btn', 'btn',
  ];
  const textWithBreaks = (node) => {
    const copy = node.cloneNode(true);
    for (const br of copy.querySelectorAll('br')) br.replaceWith('/');
    return copy.textContent;
  };
  window.__describeCard = (card) => {
    const colour = [...card.classList].find((c) => c.startsWith('bg-')).slice(3);
    const parts = [];
    for (const node of card.querySelectorAll('*')) {
      // A picture by its text alternative.
      if (node.getAttribute('role') === 'img') {
        parts.push(`img: ${node.getAttribute('aria-label')}`);
        continue;
      }
      const tag = node.tagName.toLowerCase();
      const kind = tag === 'h1' || tag === 'h2' ? tag : PARTS.find((p) => node.classList.contains(p));
      if (!kind) continue;
      // Colour variants only; `fit` is how the figure is sized.
      const variant = kind === 'card-stat' ? [...node.classList].filter((c) => c !== 'card-stat' && c !== 'fit') : [];
      parts.push(`${[kind, ...variant].join('.')}: ${textWithBreaks(node)}`);
    }
    return { colour, parts };
  };
}

// The deck on screen, as text.
export const describeDeck = (page) =>
  page.evaluate(() => [...document.querySelectorAll('#bloomed-cards .bloomed-card')].map(window.__describeCard));

// The deck the page would build from a record, as text, without showing it.
export const describeBuild = (page, record) =>
  page.evaluate((r) => buildBloomedCards(r).map(window.__describeCard), record);
