// A card as a picture, in the real window: save_card_image writes a PNG of
// what the web view shows (the automation build's test folder stands in for
// the save dialog's answer) and copy_card_image puts one on the X clipboard,
// read back with xclip; on a real deck, the card's "Save image" and "Copy
// image" buttons, pressed with the keyboard, take the card without the
// navigation strip and the buttons themselves.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import zlib from 'node:zlib';
import { after, before, describe, test } from 'node:test';
import { Key } from 'selenium-webdriver';

import { App, DECK_SETTLED, homeEndedIn2025, startXvfb, stopAll } from './harness.js';
import { makeHome } from './fixture.js';

const run = promisify(execFile);

let xvfb;
before(async () => { xvfb = await startXvfb(); });
after(stopAll);

// Width, height, the number of distinct colours and the pixels of an 8-bit
// RGB or RGBA PNG that is not interlaced; pixel(x, y) gives [r, g, b].
function decodePng(png) {
  assert.equal(png.subarray(1, 4).toString(), 'PNG');
  const width = png.readUInt32BE(16);
  const height = png.readUInt32BE(20);
  const [depth, colourType, , , interlace] = png.subarray(24, 29);
  assert.equal(depth, 8);
  assert.equal(interlace, 0);
  const channels = { 2: 3, 6: 4 }[colourType];
  assert.ok(channels, `colour type ${colourType}`);
  const idat = [];
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at);
    if (png.toString('latin1', at + 4, at + 8) === 'IDAT') idat.push(png.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const data = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  let previous = Buffer.alloc(stride);
  const colours = new Set();
  const rows = [];
  for (let y = 0; y < height; y += 1) {
    const filter = data[y * (stride + 1)];
    const line = Buffer.from(data.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; i += 1) {
      const a = i >= channels ? line[i - channels] : 0;
      const b = previous[i];
      const c = i >= channels ? previous[i - channels] : 0;
      const p = a + b - c;
      const paeth = Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c) ? a
        : Math.abs(p - b) <= Math.abs(p - c) ? b : c;
      const predictor = [0, a, b, (a + b) >> 1, paeth][filter];
      line[i] = (line[i] + predictor) & 0xff;
    }
    for (let x = 0; x < stride; x += channels) colours.add(line.readUIntBE(x, channels));
    rows.push(line);
    previous = line;
  }
  const pixel = (x, y) => [...rows[y].subarray(x * channels, x * channels + 3)];
  return { width, height, colours: colours.size, pixel };
}

// How many pixels of the colour `rgb` lie in `rect` (CSS pixels: the window
// draws one pixel per CSS pixel), by default the whole picture.
function countColour(picture, rgb, rect = { left: 0, top: 0, right: picture.width, bottom: picture.height }) {
  let count = 0;
  for (let y = Math.max(0, Math.floor(rect.top)); y < Math.min(picture.height, Math.ceil(rect.bottom)); y += 1) {
    for (let x = Math.max(0, Math.floor(rect.left)); x < Math.min(picture.width, Math.ceil(rect.right)); x += 1) {
      const [r, g, b] = picture.pixel(x, y);
      if (r === rgb[0] && g === rgb[1] && b === rgb[2]) count += 1;
    }
  }
  return count;
}

const area = (rect) => (Math.ceil(rect.bottom) - Math.floor(rect.top)) * (Math.ceil(rect.right) - Math.floor(rect.left));

async function clipboardPng(display) {
  const { stdout } = await run('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-o'], {
    env: { ...process.env, DISPLAY: display }, encoding: 'buffer', timeout: 20_000, maxBuffer: 64 << 20,
  });
  return decodePng(stdout);
}

describe('card pictures in the real window', () => {
  let app;
  let saveDir;

  before(async () => {
    saveDir = makeHome('pictures-');
    app = await App.launch({ display: xvfb.display, home: makeHome(), env: { CHATBLOOMED_TEST_SAVE_DIR: saveDir } });
  });
  after(async () => {
    await app?.close();
  });

  test('save_card_image writes a PNG of the window\'s content under the card\'s name', async () => {
    assert.deepEqual(await app.invoke('save_card_image', { year: 2025, card: 3 }), { resolved: { saved: true } });
    assert.deepEqual(fs.readdirSync(saveDir), ['Chatbloomed 2025 – 3.png']);
    const picture = decodePng(fs.readFileSync(path.join(saveDir, 'Chatbloomed 2025 – 3.png')));
    assert.deepEqual([picture.width, picture.height], await app.execute('return [innerWidth, innerHeight]'));
    assert.ok(picture.colours >= 8, `${picture.colours} colours: a blank picture?`);
  });

  test('copy_card_image puts a PNG of the window\'s content on the clipboard', async () => {
    assert.deepEqual(await app.invoke('copy_card_image'), { resolved: null });
    const picture = await clipboardPng(xvfb.display);
    assert.deepEqual([picture.width, picture.height], [552, 828]);
    assert.ok(picture.colours >= 8, `${picture.colours} colours: a blank picture?`);
  });

  test('a card that is not a positive integer is refused before any picture is taken', async () => {
    assert.deepEqual(await app.invoke('save_card_image', { year: 2025, card: 0 }), {
      rejected: 'invalid args `card` for command `save_card_image`: invalid value: integer `0`, expected a positive 32-bit integer',
    });
    assert.deepEqual(fs.readdirSync(saveDir), ['Chatbloomed 2025 – 3.png']);
  });
});

describe('the card tools on a real deck', () => {
  // The theme's white: the navigation strip's ground and the tool buttons'
  // fill.
  const WHITE = [0xfe, 0xfe, 0xfe];
  let app;
  let saveDir;
  let shown;

  const BOX = 'const box = (node) => { const { left, top, right, bottom } = node.getBoundingClientRect(); return { left, top, right, bottom }; };';
  // Where the strip and the active card's tools are drawn, the card's ground
  // colour, and the window's size.
  const LAYOUT = `${BOX}
    const card = document.querySelector('.bloomed-card.active');
    return {
      strip: box(document.querySelector('.bloomed-nav')),
      tools: box(card.querySelector('.card-tools')),
      ground: getComputedStyle(card).backgroundColor.match(/\\d+/g).map(Number),
      window: [innerWidth, innerHeight],
    };`;
  // Notes, frame by frame until read, where the tools are drawn while the
  // strip is not: the layout the picture is taken of.
  const WATCH = `${BOX}
    const frames = window.__e2eFrames = [];
    const card = document.querySelector('.bloomed-card.active');
    const step = () => {
      if (window.__e2eFrames !== frames) return;
      if (document.querySelector('.bloomed-nav').getClientRects().length === 0) frames.push(box(card.querySelector('.card-tools')));
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);`;
  const focused = "return document.activeElement.closest('.bloomed-card.active') && document.activeElement.textContent";
  const status = (text) => `document.querySelector('.bloomed-card.active .tool-status').textContent === ${JSON.stringify(text)}`;

  // Presses the focused tool and checks the picture it gives: the window's
  // size, not blank, with the card's ground where the strip and the tools
  // were; then the window as the user sees it again, the strip and the tools
  // back and the button pressed still focused.
  async function pressTool(label, key, done, picture) {
    assert.equal(await app.execute(focused), label);
    await app.execute(WATCH);
    await app.pressKey(key);
    await app.waitFor(status(done));
    const frames = await app.execute('const frames = window.__e2eFrames; window.__e2eFrames = null; return frames');
    assert.ok(frames.length > 0, 'the strip stayed on screen');
    const taken = await picture();
    assert.deepEqual([taken.width, taken.height], shown.window);
    assert.ok(taken.colours >= 8, `${taken.colours} colours: a blank picture?`);
    assert.equal(countColour(taken, shown.ground, shown.strip), area(shown.strip), 'the strip is in the picture');
    for (const tools of frames) assert.equal(countColour(taken, shown.ground, tools), area(tools), 'a tool is in the picture');

    const after = decodePng(await app.screenshot());
    assert.ok(countColour(after, WHITE, shown.strip) > 0, 'the strip is not back');
    assert.ok(countColour(after, WHITE, shown.tools) > 0, 'the tools are not back');
    assert.equal(await app.execute(focused), label);
  }

  before(async () => {
    const { home, timeZone } = homeEndedIn2025();
    saveDir = makeHome('pictures-');
    app = await App.launch({ display: xvfb.display, home, env: { TZ: timeZone, CHATBLOOMED_TEST_SAVE_DIR: saveDir } });
    // The history's last year is the one on offer: its second card.
    await app.waitFor("document.getElementById('year-select').value === '2025'");
    await app.pressKey(Key.ENTER);
    await app.waitFor("document.querySelector('#screen-bloomed.active .bloomed-card.active')", 50_000);
    await app.pressKey(Key.ARROW_RIGHT);
    await app.waitFor("document.querySelectorAll('.bloomed-card.exit').length === 1");
    await app.waitFor(DECK_SETTLED);
    shown = await app.execute(LAYOUT);
  });
  after(async () => {
    await app?.close();
  });

  test('"Save image", pressed with Enter, saves the card alone under its number', async () => {
    await app.pressKey(Key.TAB);
    await pressTool('Save image', Key.ENTER, 'Saved', () => {
      assert.deepEqual(fs.readdirSync(saveDir), ['Chatbloomed 2025 – 2.png']);
      return decodePng(fs.readFileSync(path.join(saveDir, 'Chatbloomed 2025 – 2.png')));
    });
  });

  test('"Copy image", pressed with Space, puts the card alone on the clipboard', async () => {
    await app.pressKey(Key.TAB);
    await pressTool('Copy image', Key.SPACE, 'Image copied', () => clipboardPng(xvfb.display));
    // Space pressed the button and left the deck where it was.
    assert.equal(await app.execute("return document.querySelectorAll('.bloomed-card.exit').length"), 1);
  });

  for (const [size, width, height] of [['story', 1080, 1920], ['square', 1080, 1080]]) {
    test(`a ${size} picture, saved: ${width}×${height} whatever the window, the card drawn on it, and the window as it was`, async () => {
      const file = path.join(saveDir, 'Chatbloomed 2025 – 2.png');
      fs.rmSync(file, { force: true });
      await app.execute(`const size = document.querySelector('.bloomed-card.active select.picture-size');
        size.value = ${JSON.stringify(size)};
        size.dispatchEvent(new Event('change'));
        document.querySelector('.bloomed-card.active .tool-btn').focus();`);
      await app.waitFor(status(''));
      await app.pressKey(Key.ENTER);
      await app.waitFor(status('Saved'));
      const picture = decodePng(fs.readFileSync(file));
      assert.deepEqual([picture.width, picture.height], [width, height]);
      assert.ok(picture.colours >= 8, `${picture.colours} colours: a blank picture?`);
      // The card's ground fills most of it, its words and boxes the rest.
      const ground = countColour(picture, shown.ground);
      assert.ok(ground > 0.5 * width * height && ground < width * height, `${ground} pixels of the card's ground`);
      assert.deepEqual(await app.execute('return [innerWidth, innerHeight, document.documentElement.scrollWidth, document.documentElement.scrollHeight]'),
        [...shown.window, ...shown.window]);
    });
  }
});
