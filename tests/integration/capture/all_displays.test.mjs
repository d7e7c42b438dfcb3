// capture_screen picturing every display: RandR monitors of different sizes, one left of the
// other with a gap, each at its place in one picture and black between them, and a monitor
// added or removed between two captures followed by the next capture.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { startProbe } from '../../support/build.mjs';
import { CAPTURE_PROBE } from '../../support/capture-probe.mjs';
import { decodeDataUrl, makePattern, patternRect } from '../../support/pictures.mjs';
import { startXvfb } from '../../support/xvfb.mjs';

const run = promisify(execFile);
// One wide screen cut into monitors with `xrandr --setmonitor`; the root window shows the
// pattern everywhere, also between monitors, where the capture must be black.
const WIDTH = 1400;
const HEIGHT = 400;

// The laptop takes the screen's one output (else the server adds a monitor for it); the
// others are monitors without an output, which RandR lists all the same.
const LAPTOP = { name: 'laptop', left: 600, top: 100, width: 500, height: 300, output: 'screen' };
const EXTERNAL = { name: 'external', left: 100, top: 0, width: 400, height: 350, output: 'none' };
const THIRD = { name: 'third', left: 1150, top: 250, width: 200, height: 150, output: 'none' };

let xvfb;
let workDir;
let pattern;

async function xrandr(...args) {
  const { stdout } = await run('xrandr', ['-display', xvfb.display, ...args]);
  return stdout;
}

async function addMonitor(m) {
  await xrandr('--setmonitor', m.name, `${m.width}/100x${m.height}/100+${m.left}+${m.top}`,
    m.output);
}

// The desktop the monitors make: their bounding rectangle, opaque black, with the pattern's
// rectangle of each monitor at its place.
function expectedDesktop(monitors) {
  const left = Math.min(...monitors.map((m) => m.left));
  const top = Math.min(...monitors.map((m) => m.top));
  const width = Math.max(...monitors.map((m) => m.left + m.width)) - left;
  const height = Math.max(...monitors.map((m) => m.top + m.height)) - top;
  const rgba = Buffer.alloc(width * height * 4);
  for (let i = 3; i < rgba.length; i += 4) rgba[i] = 255;
  for (const m of monitors) {
    const rect = patternRect(pattern, m);
    for (let y = 0; y < m.height; y += 1) {
      rect.copy(rgba, ((m.top - top + y) * width + (m.left - left)) * 4,
        y * m.width * 4, (y + 1) * m.width * 4);
    }
  }
  return { width, height, rgba };
}

async function assertDesktop(answer, monitors) {
  assert.equal(answer.ok, true, answer.value);
  const picture = await decodeDataUrl(answer.value);
  const expected = expectedDesktop(monitors);
  assert.deepEqual([picture.width, picture.height], [expected.width, expected.height]);
  assert.ok(picture.rgba.equals(expected.rgba),
    'the desktop picture differs from the monitors at their places with black between');
}

// One probe answering a capture for each line written to it: one backend across the
// changes, as in the running program.
function startDesktopProbe() {
  return startProbe(CAPTURE_PROBE, ['--all-displays', '--each-line'], {
    env: { ...process.env, DISPLAY: xvfb.display },
  });
}

before(async () => {
  workDir = await mkdtemp(path.join(tmpdir(), 'qorvel-displays-'));
  xvfb = await startXvfb({ width: WIDTH, height: HEIGHT, depth: 24 });
  pattern = makePattern(WIDTH, HEIGHT, 5);
  const ppm = path.join(workDir, 'pattern.ppm');
  await writeFile(ppm, Buffer.concat([Buffer.from(`P6\n${WIDTH} ${HEIGHT}\n255\n`), pattern.rgb]));
  // ImageMagick sets the root background and exits with status 1 even when it worked.
  await run('display', ['-display', xvfb.display, '-window', 'root', ppm]).catch((error) => {
    if (error.code !== 1) throw error;
  });
  await addMonitor(LAPTOP);
  await addMonitor(EXTERNAL);
});

after(async () => {
  await xvfb?.stop();
  if (workDir) await rm(workDir, { recursive: true, force: true });
});

test('two and three monitors of different sizes, each pixel-exact at its place', async () => {
  const probe = startDesktopProbe();
  try {
    await assertDesktop(await probe.ask(), [LAPTOP, EXTERNAL]);
    // Plugged in during the exam: the next capture has it.
    await addMonitor(THIRD);
    await assertDesktop(await probe.ask(), [LAPTOP, EXTERNAL, THIRD]);
    // Unplugged again: the next capture is back to two.
    await xrandr('--delmonitor', THIRD.name);
    await assertDesktop(await probe.ask(), [LAPTOP, EXTERNAL]);
  } finally {
    await probe.stop();
  }
});
