// A card as a picture, in the real window: save_card_image writes a PNG of
// what the web view shows (the automation build's test folder stands in for
// the save dialog's answer) and copy_card_image puts one on the X clipboard,
// read back with xclip.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import zlib from 'node:zlib';
import { after, before, describe, test } from 'node:test';

import { App, startXvfb, stopAll } from './harness.js';
import { makeHome } from './fixture.js';

const run = promisify(execFile);

let xvfb;
before(async () => { xvfb = await startXvfb(); });
after(stopAll);

// Width, height and the number of distinct colours of an 8-bit RGB or RGBA
// PNG that is not interlaced.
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
    previous = line;
  }
  return { width, height, colours: colours.size };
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
    const { stdout } = await run('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-o'], {
      env: { ...process.env, DISPLAY: xvfb.display }, encoding: 'buffer', timeout: 20_000, maxBuffer: 64 << 20,
    });
    const picture = decodePng(stdout);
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
