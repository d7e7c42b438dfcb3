// capture_screen with the Windows backend (GDI) under wine, against a picture that a native
// X client put on the Xvfb screen wine shows: it comes back pixel-exact through the whole
// command (capture, PNG, base64).

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

import { makePattern, patternRect } from '../support/pictures.mjs';
import { decodePng } from '../support/png.mjs';
import { startXvfb } from '../support/xvfb.mjs';
import { stopProcess } from '../support/processes.mjs';
import { keepWine, runExeProbe, stopWine } from './wine.mjs';

const run = promisify(execFile);
const PREFIX = 'data:image/png;base64,';

let workDir;

before(async () => {
  workDir = await mkdtemp(path.join(tmpdir(), 'qorvel-wine-capture-'));
});

after(async () => {
  await stopWine();
  if (workDir) await rm(workDir, { recursive: true, force: true });
});

async function paintRoot(display, pattern) {
  const { width, height } = pattern;
  const ppm = path.join(workDir, `pattern-${width}x${height}.ppm`);
  await writeFile(ppm, Buffer.concat([Buffer.from(`P6\n${width} ${height}\n255\n`), pattern.rgb]));
  await run('display', ['-display', display, '-window', 'root', ppm]).catch((error) => {
    if (error.code !== 1) throw error;
  });
}

// wine's display settings follow the first program of a wine server's life: each capture
// gets a server of its own, started for its display.
async function captureOn(display, ...args) {
  const env = { DISPLAY: display };
  const server = await keepWine(env);
  try {
    const [answer] = await runExeProbe('qorvel_capture_probe', args, { env });
    return answer;
  } finally {
    await stopWine(env);
    await stopProcess(server);
  }
}

// wine 8 shows Xvfb's one RandR output as one monitor; Xinerama screens are not listed as
// monitors of their own, so several monitors cannot be shown here: the whole-desktop capture
// is checked to picture that one monitor exactly (its layout arithmetic has unit tests).
const cases = [
  { name: '640 × 480', screen: { width: 640, height: 480 }, args: [] },
  { name: '1280 × 800', screen: { width: 1280, height: 800 }, args: [] },
  { name: 'all displays, 800 × 600', screen: { width: 800, height: 600 }, args: ['--all-displays'] },
];

for (const c of cases) {
  test(`${c.name}: the monitor comes back pixel-exact as a PNG data URL`, async (t) => {
    const xvfb = await startXvfb(c.screen);
    t.after(() => xvfb.stop());
    const { width, height } = c.screen;
    const pattern = makePattern(width, height);
    await paintRoot(xvfb.display, pattern);

    const listing = await captureOn(xvfb.display, '--list');
    assert.equal(listing.ok, true, listing.value);
    assert.deepEqual(
      listing.value.map((d) => [d.left, d.top, d.right, d.bottom]),
      [[0, 0, width, height]],
    );

    const answer = await captureOn(xvfb.display, ...c.args);
    assert.equal(answer.ok, true, answer.value);
    assert.ok(answer.value.startsWith(PREFIX), answer.value.slice(0, 40));
    const base64 = answer.value.slice(PREFIX.length);
    assert.equal(base64.length % 4, 0);
    assert.match(base64, /^[A-Za-z0-9+/]*={0,2}$/);
    const picture = decodePng(Buffer.from(base64, 'base64'));
    assert.deepEqual([picture.width, picture.height], [width, height]);
    assert.ok(
      picture.rgba.equals(patternRect(pattern, { left: 0, top: 0, width, height })),
      'captured pixels differ from the picture on the screen',
    );
  });
}
