// capture_screen on a Wayland session whose portal has no usable screen cast (the wlroots
// backend needs a GPU for it): the Screenshot portal answers, pixel-exact, and leaves no
// file behind; the X11 path refuses XWayland instead of answering black.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { runCaptureProbe } from '../../support/capture-probe.mjs';
import { startWaylandSession } from '../../support/wayland-session.mjs';
import { decodeDataUrl, makePattern } from '../../support/pictures.mjs';
import { showPicture } from '../../support/wayland-pictures.mjs';

const WIDTH = 1920;
const HEIGHT = 1080;
// Where the wlroots backend writes every screenshot (readable by every user).
const WLR_SCREENSHOT_FILE = '/tmp/out.png';

let session;
let pattern;

before(async () => {
  session = await startWaylandSession({ width: WIDTH, height: HEIGHT });
  pattern = makePattern(WIDTH, HEIGHT);
  await showPicture(session, pattern, WIDTH, HEIGHT);
});

after(async () => {
  await session?.stop();
});

test('the Screenshot portal answers the picture on the output, pixel-exact, twice, and no file stays', async () => {
  const answers = await runCaptureProbe(session.env, '--repeat', '2');
  assert.equal(answers.length, 2);
  for (const answer of answers) {
    assert.equal(answer.ok, true, answer.value);
    const picture = await decodeDataUrl(answer.value);
    assert.deepEqual([picture.width, picture.height], [WIDTH, HEIGHT]);
    assert.ok(picture.rgba.equals(pattern.rgba), 'captured pixels differ from the picture on the output');
  }
  assert.equal(existsSync(WLR_SCREENSHOT_FILE), false, `${WLR_SCREENSHOT_FILE} was left on disk`);
});

test('the X11 path refuses XWayland instead of answering a black picture', async () => {
  const env = { ...session.env, XDG_SESSION_TYPE: 'x11' };
  delete env.WAYLAND_DISPLAY;
  const [answer] = await runCaptureProbe(env);
  assert.equal(answer.ok, false);
  assert.match(answer.value, /^Error al capturar la pantalla: the X server is XWayland: /);
});
