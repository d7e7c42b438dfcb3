// Every monitor in one picture on Wayland: sway with two headless outputs of different sizes,
// apart (black between them), and the stand-in screen cast backend streaming a known picture
// per output at the output's place. Through the real portal front end and PipeWire, the
// whole-desktop capture asks for several monitors and puts each stream's frame where sway has
// its output; the first-display capture still asks for one monitor and gets it alone. A cast
// where one monitor delivers nothing is not answered with a hole: the Screenshot portal
// pictures the whole desktop instead.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { sourceDir } from '../../support/build.mjs';
import { runCaptureProbe } from '../../support/capture-probe.mjs';
import { FAKE_PORTAL_FILE, WLR_SCREENSHOT_ONLY, startFakeScreenCast } from '../../support/fake-screencast.mjs';
import { decodeDataUrl, makePattern } from '../../support/pictures.mjs';
import { outputPixels, writePatternPng } from '../../support/wayland-pictures.mjs';
import { startWaylandSession } from '../../support/wayland-session.mjs';

const ARTIFACTS = path.join(sourceDir, 'artifacts');
// Left one lower, right one higher and 200 pixels apart: a 1640 × 800 desktop.
const OUTPUTS = [
  { width: 800, height: 600, x: 0, y: 200 },
  { width: 640, height: 480, x: 1000, y: 0 },
];

let session;
let fake;
let patterns;
let silentMonitorFlag;

const probe = (appId, ...args) => runCaptureProbe(session.env, '--app-id', appId, ...args);

// The desktop as it must come out: each output's picture at its place, opaque black elsewhere.
function expectedDesktop() {
  const width = Math.max(...OUTPUTS.map((o) => o.x + o.width));
  const height = Math.max(...OUTPUTS.map((o) => o.y + o.height));
  const rgba = Buffer.alloc(width * height * 4);
  for (let i = 3; i < rgba.length; i += 4) rgba[i] = 255;
  OUTPUTS.forEach((o, n) => {
    for (let y = 0; y < o.height; y += 1) {
      patterns[n].rgba.copy(rgba, ((o.y + y) * width + o.x) * 4, y * o.width * 4, (y + 1) * o.width * 4);
    }
  });
  return { width, height, rgba };
}

async function assertPicture(answer, expected) {
  assert.equal(answer.ok, true, answer.value);
  const picture = await decodeDataUrl(answer.value);
  assert.deepEqual([picture.width, picture.height], [expected.width, expected.height]);
  assert.ok(picture.rgba.equals(expected.rgba), 'captured pixels differ from the streamed monitors');
}

before(async () => {
  patterns = OUTPUTS.map((o, n) => makePattern(o.width, o.height, 40 + n));
  session = await startWaylandSession({
    outputs: OUTPUTS,
    portals: ['gtk'],
    portalFiles: { qorveltest: FAKE_PORTAL_FILE, wlrshot: WLR_SCREENSHOT_ONLY },
    wlrBackend: true,
    beforePortal: async (s) => {
      silentMonitorFlag = path.join(s.base, 'silent-monitor');
      const pictures = [];
      for (const [n, pattern] of patterns.entries()) {
        await writePatternPng(pattern, s.base, `monitor-${n + 1}`);
        pictures.push(path.join(s.base, `monitor-${n + 1}.ppm`));
      }
      fake = await startFakeScreenCast(s, { picture: pictures[0], width: OUTPUTS[0].width, height: OUTPUTS[0].height, monitorPictures: pictures, silentMonitorFlag });
    },
  });
});

after(async () => {
  await session?.stop();
});

test('all displays: both monitors at their places, black between; the next run restores both without a dialog', async () => {
  const appId = 'edu.example.EveryMonitor';
  const expected = expectedDesktop();
  const answers = await probe(appId, '--all-displays', '--repeat', '2');
  for (const answer of answers) await assertPicture(answer, expected);
  mkdirSync(ARTIFACTS, { recursive: true });
  writeFileSync(path.join(ARTIFACTS, 'sway-every-monitor.png'), Buffer.from(answers[0].value.split(',')[1], 'base64'));
  await assertPicture((await probe(appId, '--all-displays'))[0], expected);
  assert.deepEqual(fake.calls('SelectSources').map((c) => [c.options.multiple, c.dialog]), [[true, true], [true, false]]);
  assert.deepEqual(fake.calls('Start').map((c) => c.nodes.length), [2, 2]);
});

test('first display: one monitor asked for, its picture alone', async () => {
  const before = fake.calls('SelectSources').length;
  const [answer] = await probe('edu.example.FirstMonitor');
  await assertPicture(answer, patterns[0]);
  assert.deepEqual(fake.calls('SelectSources').slice(before).map((c) => c.options.multiple), [false]);
});

test('one monitor delivering nothing: the Screenshot portal pictures the whole desktop instead', async (t) => {
  writeFileSync(silentMonitorFlag, '');
  t.after(() => rmSync(silentMonitorFlag, { force: true }));
  // The first output in a colour of its own, so the compositor's picture is not all black.
  await session.swaymsg('output', 'HEADLESS-1', 'bg', '#336699', 'solid_color');
  const [answer] = await probe('edu.example.OneMonitorSilent', '--all-displays');
  assert.equal(answer.ok, true, answer.value);
  const picture = await decodeDataUrl(answer.value);
  const desktop = await outputPixels(session);
  const { width, height } = expectedDesktop();
  assert.deepEqual([picture.width, picture.height], [width, height]);
  const rgb = (rgba) => rgba.filter((_, i) => i % 4 !== 3);
  assert.ok(rgb(picture.rgba).equals(rgb(desktop)), 'the capture is not the desktop as the compositor shows it');
  assert.deepEqual([...picture.rgba.subarray(0, 4)], [0, 0, 0, 255], 'above the first output');
  const inFirst = (OUTPUTS[0].y * width + OUTPUTS[0].x) * 4;
  assert.deepEqual([...picture.rgba.subarray(inFirst, inFirst + 3)], [0x33, 0x66, 0x99]);
});
