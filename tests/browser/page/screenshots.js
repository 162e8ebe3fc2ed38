// Takes screenshots of every screen and every card of a full deck, in the
// app's window size and in a small window, and composes the contact sheets
// shown in the README.
//
//   node page/screenshots.js [SHOTS_DIR]
//
// Writes each screenshot into SHOTS_DIR (default: a fresh temporary folder)
// and docs/deck.png and docs/screens.png into the repository. Uses the built
// page, like the tests (CHATBLOOMED_PAGE), and the demo history generator and
// the analysis tool built beside it (CHATBLOOMED_BUILD_DIR, default the
// page's build folder): the README's deck is a generated history's year as
// the analysis reads it. Emojis need an emoji font (Debian:
// fonts-noto-color-emoji).
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ACCESS, PAGE_FILE, clickAt, launchBrowser, openDeck, openPage } from './support.js';
import { fullYear } from './records.js';

const docs = join(dirname(fileURLToPath(import.meta.url)), '../../../docs');
const shotsDir = process.argv[2] ?? mkdtempSync(join(tmpdir(), 'chatbloomed-shots-'));
mkdirSync(shotsDir, { recursive: true });

const APP_WINDOW = { width: 552, height: 828 };
const SMALL_WINDOW = { width: 360, height: 560 };
const TIME = new Date('2025-12-20T18:00:00');
const buildDir = resolve(process.env.CHATBLOOMED_BUILD_DIR ?? dirname(dirname(PAGE_FILE)));

// The record and the year list of a generated history that ends in TIME's
// year, read in one fixed zone so that the same build gives the same deck.
function generatedYear() {
  const home = mkdtempSync(join(tmpdir(), 'chatbloomed-shots-home-'));
  try {
    const env = { ...process.env, HOME: home, TZ: 'America/New_York' };
    const year = String(TIME.getFullYear());
    execFileSync(join(buildDir, 'chatbloomed-demo-home'), [home, '--messages', '20000', '--seed', '3', '--year', year],
      { env });
    const analyze = (args) => JSON.parse(execFileSync(join(buildDir, 'chatbloomed-analyze'), args, { env }));
    return { record: analyze(['--year', year]), years: analyze(['--years']) };
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}

async function shoot(page, name) {
  await page.evaluate(() => document.fonts.ready);
  const path = join(shotsDir, name + '.png');
  // Transitions finish at once and looping animations rest at their start.
  await page.screenshot({ path, animations: 'disabled' });
  return path;
}

async function screens(browser, years, viewport, suffix) {
  const shots = [];
  const bridge = {
    list_years: [{ result: years }],
    check_permissions: [{ result: { hasAccess: false, reason: 'permission_denied' } }, ACCESS],
    analyze_messages: ['hold'],
  };
  const { page, context } = await openPage(browser, { viewport, bridge, time: TIME });
  shots.push(await shoot(page, 'welcome' + suffix));
  await clickAt(page, '#btn-get-started');
  shots.push(await shoot(page, 'permission' + suffix));
  await clickAt(page, '#btn-try-again');
  await page.clock.runFor(1500);
  shots.push(await shoot(page, 'loading' + suffix));
  await page.evaluate(() => window.__bridgeStandIn.held.shift().rej('Failed to open database: unable to open database file <chat.db>'));
  shots.push(await shoot(page, 'error' + suffix));
  await context.close();
  return shots;
}

async function deck(browser, record, viewport, suffix, only) {
  const { page, context } = await openDeck(browser, record, { viewport, time: TIME });
  const count = await page.evaluate(() => state.cards.length);
  const shots = [];
  for (let i = 0; i < count; i++) {
    if (i > 0) {
      await page.keyboard.press('ArrowRight');
      await page.clock.runFor(100);
    }
    if (!only || only.includes(i + 1)) shots.push(await shoot(page, `card-${String(i + 1).padStart(2, '0')}${suffix}`));
  }
  await context.close();
  return shots;
}

async function contactSheet(browser, files, columns, scale, out) {
  const page = await browser.newPage();
  const images = files.map((f) => `<img src="data:image/png;base64,${readFileSync(f).toString('base64')}">`).join('');
  await page.setContent(`<style>
    body { margin: 0; padding: 12px; width: max-content; background: #1a1a1a;
           display: grid; grid-template-columns: repeat(${columns}, auto); gap: 12px; align-items: start; }
    img { display: block; zoom: ${scale}; }
  </style>${images}`);
  await page.evaluate(() => Promise.all([...document.images].map((i) => i.decode())));
  await page.locator('body').screenshot({ path: out });
  await page.close();
}

const browser = await launchBrowser();
try {
  const { record, years } = generatedYear();
  const bigScreens = await screens(browser, years, APP_WINDOW, '');
  const smallScreens = await screens(browser, years, SMALL_WINDOW, '-small');
  const cards = await deck(browser, record, APP_WINDOW, '');
  // Names at the cutting limits, emojis and markup in names, four-digit counts.
  await deck(browser, fullYear(), APP_WINDOW, '-limits');
  await deck(browser, fullYear(), SMALL_WINDOW, '-small', [2, 6, 14, 15, 17, 21, 26, 27]);
  mkdirSync(docs, { recursive: true });
  await contactSheet(browser, cards, 5, 0.4, join(docs, 'deck.png'));
  await contactSheet(browser, [...bigScreens, ...smallScreens], 4, 0.5, join(docs, 'screens.png'));
  console.log(`screenshots in ${shotsDir}`);
} finally {
  await browser.close();
}
