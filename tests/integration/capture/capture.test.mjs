// capture_screen against a real X server: what is on the screen comes back exactly, the
// first monitor the server lists is the one captured, and failures answer their texts.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { runCaptureProbe } from '../../support/capture-probe.mjs';
import { decodeDataUrl, makePattern, patternRect } from '../../support/pictures.mjs';
import { startXvfb } from '../../support/xvfb.mjs';

const run = promisify(execFile);
const WIDTH = 640;
const HEIGHT = 480;

let xvfb;
let workDir;
let pattern; // the picture on the root window (pictures.mjs)

async function probe(display, ...args) {
  const [answer] = await runCaptureProbe({ ...process.env, DISPLAY: display }, ...args);
  return answer;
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
  // A depth-24 screen has no alpha: the rectangle comes back opaque.
  assert.ok(picture.rgba.equals(patternRect(pattern, rect)),
    'captured pixels differ from the picture on the screen');
}

before(async () => {
  workDir = await mkdtemp(path.join(tmpdir(), 'qorvel-capture-'));
  xvfb = await startXvfb({ width: WIDTH, height: HEIGHT, depth: 24 });
  pattern = makePattern(WIDTH, HEIGHT);
  const ppm = path.join(workDir, 'pattern.ppm');
  await writeFile(ppm, Buffer.concat([Buffer.from(`P6\n${WIDTH} ${HEIGHT}\n255\n`), pattern.rgb]));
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
