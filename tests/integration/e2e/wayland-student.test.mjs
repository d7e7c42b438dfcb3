// A student's run on a Wayland desktop (headless sway): the client's window is a native Wayland
// one, the login goes through real keyboard input (the compositor's virtual keyboard; a
// headless sway has no pointer device to click with), and every screenshot uploaded comes from
// the desktop portal and shows the page's window on the output's known background, never a
// black picture. A student who declines the screen-sharing dialog gets "screencast" false.

import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { sourceDir } from '../../support/build.mjs';
import { imageBytes } from '../../support/evidence.mjs';
import { FAKE_PORTAL_FILE, startFakeScreenCast } from '../../support/fake-screencast.mjs';
import { sessionForSuite, startHostSession } from '../../support/host-session.mjs';
import { decodePng } from '../../support/png.mjs';
import {
  BACKGROUND, CODES, dashboardShown, formLogin, heartbeats, keyboardLogin, loginFormShown, serviceCalls, sleep, STUDENT, waitFor,
  waitForHeartbeat,
} from '../../support/student-session.mjs';
import { makePattern } from '../../support/pictures.mjs';
import { writePatternPng } from '../../support/wayland-pictures.mjs';

const WIDTH = 1920;
const HEIGHT = 1080;
const SCREENSHOTS = 3;
const PERIOD = 5000;
// Client-side shadows and the compositor's frame may reach this far beyond the window.
const SHADOW = 48;
const ARTIFACTS = path.join(sourceDir, 'artifacts');

const isBackground = (p, i) => p[i] === BACKGROUND[0] && p[i + 1] === BACKGROUND[1] && p[i + 2] === BACKGROUND[2] && p[i + 3] === 255;

// The session, the stand-in inhibit services on its bus, the mock LMS and the client, up to
// the login form, with the window on the output and focused. `sessionOptions` go to
// startWaylandSession.
function startClient(sessionOptions = {}) {
  return startHostSession({
    wayland: { width: WIDTH, height: HEIGHT, background: BACKGROUND, ...sessionOptions },
    inhibit: ['screensaver', 'login1'],
    lms: true,
    async afterHost(parts) {
      await loginFormShown(parts);
      await waitFor(async () => (await parts.input.windowGeometry()).width === 1000, 'the window on the output');
      // Keys sent before the compositor has given the window the keyboard are lost.
      await waitFor(() => parts.host.eval('return document.hasFocus()'), 'the page focused');
    },
  });
}

describe('a student on a Wayland desktop', () => {
  before(() => mkdirSync(ARTIFACTS, { recursive: true }));
  const session = sessionForSuite(startClient);

  test('logs in with the keyboard', async () => {
    const { host, input, mock } = session;
    await keyboardLogin(host, input, CODES.allOn);
    await waitFor(() => dashboardShown(host), 'the dashboard');
    const logins = (await serviceCalls(mock)).filter((c) => c.wsfunction === 'block_qorvel_get_userinfo');
    assert.deepEqual(logins.map((c) => c.fields.token), [CODES.allOn]);
  });

  test(`${SCREENSHOTS} uploaded screenshots show the page's window on the output, and "screencast" is true`, async () => {
    const { input, mock } = session;
    const screens = await waitFor(async () => {
      const uploads = (await serviceCalls(mock)).filter((c) => c.wsfunction === 'qorvel_screens');
      return uploads.length >= SCREENSHOTS && uploads;
    }, `${SCREENSHOTS} screenshots`, 60000);
    await input.screenshot(path.join(ARTIFACTS, 'e2e-wayland-dashboard.png'));
    await waitForHeartbeat(mock, (map) => map.screencast === true, 'a heartbeat with "screencast" true');

    const window = await input.windowGeometry();
    for (const call of screens) {
      assert.deepEqual([call.fields.userid, call.fields.quizid], [STUDENT.userid, STUDENT.quizAllOn]);
      const png = decodePng(imageBytes(call.fields.image, 'image/png'));
      assert.deepEqual([png.width, png.height], [WIDTH, HEIGHT]);
      let outside = 0;
      let inside = 0;
      let insideBackground = 0;
      for (let y = 0; y < HEIGHT; y += 1) {
        for (let x = 0; x < WIDTH; x += 1) {
          const i = (y * WIDTH + x) * 4;
          const inWindow = x >= window.x && x < window.x + window.width && y >= window.y && y < window.y + window.height;
          const nearWindow = x >= window.x - SHADOW && x < window.x + window.width + SHADOW
            && y >= window.y - SHADOW && y < window.y + window.height + SHADOW;
          if (inWindow) {
            inside += 1;
            if (isBackground(png.rgba, i)) insideBackground += 1;
          } else if (!nearWindow && !isBackground(png.rgba, i)) {
            outside += 1;
          }
        }
      }
      assert.equal(outside, 0, 'pixels away from the window differ from the background');
      // The screen card's preview of the last capture is the only background inside the window.
      assert.ok(insideBackground < inside * 0.05, `the window's area shows the background in ${insideBackground} of ${inside} pixels`);
    }
  });

  // The page takes its keep-awake hold around each step and lets it go between them; the
  // compositor blanks the display after its idle time unless an inhibitor is active all along.
  test('the window holds the compositor\'s idle inhibitor all through three periods', async () => {
    const { input } = session;
    const samples = [];
    for (let elapsed = 0; elapsed < 3 * PERIOD; elapsed += 500) {
      samples.push(await input.inhibitsIdle());
      await sleep(500);
    }
    assert.ok(samples.every(Boolean), `inhibitor active in samples (every 500 ms): ${samples.map((s) => (s ? 1 : 0)).join('')}`);
  });
});

describe('a student who declines to share the screen', () => {
  let client;

  after(() => client?.stop());

  // A failed capture reports "screencast" false, as any capture failure does.
  test('gets the capture error, "screencast" false and never true, and the other monitors go on', async () => {
    let refuseFlag;
    client = await startClient({
      portals: ['gtk'],
      portalFiles: { qorveltest: FAKE_PORTAL_FILE },
      beforePortal: async (s) => {
        refuseFlag = path.join(s.base, 'refuse');
        writeFileSync(refuseFlag, '');
        await writePatternPng(makePattern(WIDTH, HEIGHT), s.base, 'streamed');
        await startFakeScreenCast(s, { picture: path.join(s.base, 'streamed.ppm'), width: WIDTH, height: HEIGHT, refuseFlag });
      },
    });
    const { host, mock } = client;
    await formLogin(host, CODES.allOn);
    await waitForHeartbeat(mock, (map) => map.camera === true && map.ip === true, 'the other monitors reporting', { ms: 30000 });
    await sleep(3 * PERIOD); // several screen ticks, each refused
    const beats = await heartbeats(mock);
    assert.ok(beats.length > 3);
    assert.equal(beats.some((beat) => beat.map.screencast === true), false, '"screencast" true without consent');
    assert.equal(beats.at(-1).map.screencast, false, 'the refusal reported');
    const uploads = (await serviceCalls(mock)).filter((c) => c.wsfunction === 'qorvel_screens');
    assert.deepEqual(uploads, [], 'a screenshot was uploaded without consent');
    // What the card's capture call answered.
    const answer = await host.eval("try { await window.qorvelHost.invoke('capture_screen', {}); return 'answered'; } catch (e) { return String(e.message ?? e); }");
    assert.equal(answer, 'Error al capturar la pantalla: the student declined to share the screen');
  });
});
