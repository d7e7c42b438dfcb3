// capture_screen against a real X server: what is on the screen comes back exactly, the
// first monitor the server lists is the one captured, and failures answer their texts.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { startXvfb } from '../../support/xvfb.mjs';

const run = promisify(execFile);
const buildDir = process.env.QORVEL_BUILD_DIR;
const probePath = path.join(buildDir, 'tests/integration/capture/qorvel_capture_probe');
const PREFIX = 'data:image/png;base64,';
const WIDTH = 640;
const HEIGHT = 480;

let xvfb;
let workDir;
let pattern; // RGB bytes of the picture on the root window

// Every pixel differs from its neighbours in all three channels, so an offset, a swapped
// channel or a lost row shows up as a mismatch.
function makePattern(width, height) {
  const rgb = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const i = (y * width + x) * 3;
      rgb[i] = (x * 7 + y) & 255;
      rgb[i + 1] = (y * 5 + x * 3) & 255;
      rgb[i + 2] = (x * y + 11) & 255;
    }
  }
  return rgb;
}

async function probe(display, ...args) {
  const { stdout } = await run(probePath, args, {
    env: { ...process.env, DISPLAY: display },
    maxBuffer: 64 * 1024 * 1024,
  });
  return JSON.parse(stdout);
}

// ImageMagick decodes, independently of the writer under test.
async function decodeDataUrl(url) {
  assert.ok(url.startsWith(PREFIX), url.slice(0, 40));
  const base64 = url.slice(PREFIX.length);
  assert.equal(base64.length % 4, 0);
  assert.match(base64, /^[A-Za-z0-9+/]*={0,2}$/);
  const file = path.join(workDir, 'answer.png');
  await writeFile(file, Buffer.from(base64, 'base64'));
  const { stdout: size } = await run('identify', ['-format', '%w %h', file]);
  const [width, height] = size.split(' ').map(Number);
  const { stdout: rgba } = await run('convert', [file, '-depth', '8', 'rgba:-'], {
    encoding: 'buffer',
    maxBuffer: 64 * 1024 * 1024,
  });
  return { width, height, rgba };
}

// The pattern's rectangle as RGBA with opaque alpha: a depth-24 screen has no alpha.
function expectedRgba(left, top, width, height) {
  const out = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const from = ((top + y) * WIDTH + left + x) * 3;
      const to = (y * width + x) * 4;
      pattern.copy(out, to, from, from + 3);
      out[to + 3] = 255;
    }
  }
  return out;
}

async function xrandr(...args) {
  const { stdout } = await run('xrandr', ['-display', xvfb.display, ...args]);
  return stdout;
}

async function assertCaptures(rect) {
  const answer = await probe(xvfb.display);
  assert.equal(answer.ok, true, answer.value);
  const picture = await decodeDataUrl(answer.value);
  assert.deepEqual([picture.width, picture.height], [rect.width, rect.height]);
  assert.ok(picture.rgba.equals(expectedRgba(rect.left, rect.top, rect.width, rect.height)),
    'captured pixels differ from the picture on the screen');
}

before(async () => {
  workDir = await mkdtemp(path.join(tmpdir(), 'qorvel-capture-'));
  xvfb = await startXvfb({ width: WIDTH, height: HEIGHT, depth: 24 });
  pattern = makePattern(WIDTH, HEIGHT);
  const ppm = path.join(workDir, 'pattern.ppm');
  await writeFile(ppm, Buffer.concat([Buffer.from(`P6\n${WIDTH} ${HEIGHT}\n255\n`), pattern]));
  // ImageMagick sets the root background and exits with status 1 even when it worked; the
  // pixel comparisons below are what tells whether the picture is there.
  await run('display', ['-display', xvfb.display, '-window', 'root', ppm]).catch((error) => {
    if (error.code !== 1) throw error;
  });
});

after(async () => {
  await xvfb?.stop();
  if (workDir) await rm(workDir, { recursive: true, force: true });
});

test('the picture on a one-monitor screen comes back pixel-exact and opaque', async () => {
  await assertCaptures({ left: 0, top: 0, width: WIDTH, height: HEIGHT });
});

test('with two monitors the first the server lists is captured, not the one at the origin',
  async (t) => {
    // "right" has no output and is defined first; "left" takes over the screen's output.
    // (The X server lists a primary monitor first, so a primary can never come second.)
    await xrandr('--setmonitor', 'right', '400/100x300/75+240+100', 'none');
    await xrandr('--setmonitor', 'left', '240/60x480/120+0+0', 'screen');
    t.after(async () => {
      await xrandr('--delmonitor', 'right');
      await xrandr('--delmonitor', 'left');
    });
    const listed = (await xrandr('--listmonitors')).split('\n').slice(1).filter(Boolean);
    assert.match(listed[0], /^\s*0: right /);
    assert.match(listed[1], /^\s*1: left /);

    const listing = await probe(xvfb.display, '--list');
    assert.deepEqual(listing.value.map((d) => d.name), ['right', 'left']);
    await assertCaptures({ left: 240, top: 100, width: 400, height: 300 });
  });

test('failures answer the error text, never a data URL', async (t) => {
  const unused = await startXvfb({ width: 64, height: 64 });
  const goneDisplay = unused.display;
  await unused.stop();
  const cases = [
    {
      name: 'no X server',
      display: goneDisplay,
      text: /^Error obteniendo pantallas: X connection broken \(cannot open display :\d+\)$/,
    },
    {
      name: 'first monitor reaches past the screen',
      display: xvfb.display,
      setup: async () => {
        await xrandr('--setmonitor', '*beyond', '400/100x300/75+400+300', 'none');
        t.after(() => xrandr('--delmonitor', 'beyond'));
      },
      text: /^Error al capturar la pantalla: X error BadMatch \(code 8\) in request \d+\.4$/,
    },
  ];
  for (const c of cases) {
    await c.setup?.();
    const answer = await probe(c.display);
    assert.equal(answer.ok, false, c.name);
    assert.match(answer.value, c.text, c.name);
    assert.ok(!answer.value.includes('data:'), c.name);
  }
});
