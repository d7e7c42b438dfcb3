// A student's runs on a real desktop (GNOME or KDE Plasma, tests/support/real-desktop.mjs):
// login with real keys through the compositor, the desktop's own screen-sharing dialog answered
// once through its accessibility tree, and the desktop's real screen in every period's upload;
// a second run asks nothing; a student who declines gets the error and is not asked again.

import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { sourceDir } from '../../support/build.mjs';
import { imageBytes } from '../../support/evidence.mjs';
import { sessionForSuite, startHostSession } from '../../support/host-session.mjs';
import { decodePng } from '../../support/png.mjs';
import { desktopInstalled } from '../../support/real-desktop.mjs';
import {
  BACKGROUND, CODES, formLogin, heartbeats, keyboardLogin, loginFormShown, serviceCalls, sleep, waitFor, waitForHeartbeat,
} from '../../support/student-session.mjs';

const WIDTH = 1920;
const HEIGHT = 1080;
const PERIOD = 5000;
const SCREENSHOTS = 3;
const DECLINED = 'Error al capturar la pantalla: the student declined to share the screen';
const ARTIFACTS = path.join(sourceDir, 'artifacts');
// From the login to the screen card's first picture: the first tick, one period in, and its
// capture. KWin's screen cast delivers no frame without a GPU: a capture there waits for
// the cast's first frame as long as the client allows (5 s) before it takes the desktop's
// screenshot instead.
const FIRST_PICTURE_MS = { gnome: 1.8 * PERIOD, kde: 1.8 * PERIOD + 5000 };
// The session goes idle this long after the last input unless a program holds it awake: GNOME
// then fades the screen to black and locks it, KDE locks it (its shortest delay is a minute).
// The run stays idle well past the delay.
const IDLE = { gnome: { delayS: 20, runMs: 45000 }, kde: { delayS: 60, runMs: 80000 } };
// The pointer may sit outside the window in one picture and not in the other.
const POINTER_PIXELS = 1500;

const same = (a, b, i) => a[i] === b[i] && a[i + 1] === b[i + 1] && a[i + 2] === b[i + 2];
const isColour = (p, i, [r, g, b]) => p[i] === r && p[i + 1] === g && p[i + 2] === b;

/**
 * Where the desktop's own picture differs from its plain background: the rows of the shell's
 * top bar (GNOME's, with its clock) and the box around the client's window (shadows included).
 */
function layout(picture, background) {
  const { width, height, rgba } = picture;
  let bar = 0;
  while (bar < height && !isColour(rgba, (bar * width + width - 1) * 4, background)) bar += 1;
  const box = { left: width, top: height, right: -1, bottom: -1 };
  for (let y = bar; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      if (isColour(rgba, (y * width + x) * 4, background)) continue;
      box.left = Math.min(box.left, x);
      box.right = Math.max(box.right, x);
      box.top = Math.min(box.top, y);
      box.bottom = Math.max(box.bottom, y);
    }
  }
  return { bar, box };
}

/**
 * Compares an uploaded screenshot with the desktop's own picture: below the top bar and outside
 * the window's box both show the plain background; inside it, the window's still parts are the
 * same pixels (the camera preview and the screen card change between the two moments).
 */
function compareWithDesktop(upload, desktop, { bar, box }, background) {
  let outside = 0;
  let inside = 0;
  let insideSame = 0;
  for (let y = bar; y < HEIGHT; y += 1) {
    for (let x = 0; x < WIDTH; x += 1) {
      const i = (y * WIDTH + x) * 4;
      if (x >= box.left && x <= box.right && y >= box.top && y <= box.bottom) {
        inside += 1;
        if (same(upload.rgba, desktop.rgba, i)) insideSame += 1;
      } else if (!isColour(upload.rgba, i, background)) {
        outside += 1;
      }
    }
  }
  return { outside, inside, insideSame };
}

const uploadsAfter = async (mock, seq) =>
  (await serviceCalls(mock)).filter((c) => c.wsfunction === 'qorvel_screens' && c.seq > seq);
const lastSeq = async (mock) => (await mock.calls()).reduce((max, call) => Math.max(max, call.seq ?? -1), -1);

/** Defines the suite for `desktop` ('gnome' or 'kde'). */
export function studentOnDesktop(desktop) {
  // KWin draws no wallpaper of its own: its background is black.
  const background = desktop === 'gnome' ? BACKGROUND : [0, 0, 0];
  const skip = desktopInstalled(desktop) ? false : `${desktop} is not installed (scripts/install-deps.sh)`;

  describe(`a student on ${desktop}`, { skip }, () => {
    const session = sessionForSuite(() => startHostSession({
      desktop: { desktop, width: WIDTH, height: HEIGHT, background },
      lms: true,
      afterHost: clientReady,
    }));
    let dialog; // the helper answering the first run's dialog

    // The login form drawn and the window focused: keys sent before are lost.
    async function clientReady(parts) {
      await loginFormShown(parts);
      await waitFor(() => parts.host.eval('return document.hasFocus()'), 'the page focused', 30000);
    }

    test('logs in with real keys', async () => {
      const { host, input, desktop: d } = session;
      // Answers the dialog as the student would, once the first capture puts it up.
      dialog = d.answerScreenCast('Share', 90);
      await keyboardLogin(host, input, CODES.allOn);
    });

    test(`accepts the screen-sharing dialog once; then the desktop's real screen reaches the LMS every period`, async () => {
      const { mock, desktop: d } = session;
      const answer = await dialog;
      assert.equal(answer.pressed, 'Share', JSON.stringify(answer));
      const uploads = await waitFor(async () => {
        const calls = await uploadsAfter(mock, -1);
        return calls.length >= SCREENSHOTS && calls;
      }, `${SCREENSHOTS} screenshots`, 60000);
      mkdirSync(ARTIFACTS, { recursive: true });
      const own = await d.screenshot(path.join(ARTIFACTS, `desktop-${desktop}-own.png`));
      await waitForHeartbeat(mock, (map) => map.screencast === true, 'a heartbeat with "screencast" true');

      for (let i = 1; i < uploads.length; i += 1) {
        assert.ok(uploads[i].at - uploads[i - 1].at < 2 * PERIOD, `${uploads[i].at - uploads[i - 1].at} ms between two screenshots`);
      }
      const shape = layout(own, background);
      assert.ok(shape.box.right - shape.box.left >= 1000 && shape.box.bottom - shape.box.top >= 600, `the window on the desktop: ${JSON.stringify(shape)}`);
      for (const [n, call] of uploads.entries()) {
        const picture = decodePng(imageBytes(call.fields.image, 'image/png'));
        assert.deepEqual([picture.width, picture.height], [WIDTH, HEIGHT]);
        if (n === uploads.length - 1) writeFileSync(path.join(ARTIFACTS, `desktop-${desktop}-upload.png`), imageBytes(call.fields.image, 'image/png'));
        const { outside, inside, insideSame } = compareWithDesktop(picture, own, shape, background);
        assert.ok(outside <= POINTER_PIXELS, `screenshot ${n}: ${outside} pixels outside the window differ from the desktop`);
        assert.ok(insideSame > inside * 0.5, `screenshot ${n}: only ${insideSame} of ${inside} pixels of the window's box match the desktop's own picture`);
      }
    });

    test('a second run asks nothing and sends the screen from the first period', async () => {
      const parts = session;
      Object.assign(parts, await parts.restartHost());
      await clientReady(parts);
      const mark = await lastSeq(parts.mock);
      const watcher = parts.desktop.answerScreenCast('Cancel', 2 * PERIOD / 1000);
      await keyboardLogin(parts.host, parts.input, CODES.allOn);
      const loggedIn = Date.now();
      // The card's first tick comes one period after the dashboard; a capture that failed
      // would leave the card empty a period longer.
      await waitFor(() => parts.host.eval('return document.querySelector(\'img[alt="Captura de pantalla"]\') !== null'),
        'the screen card\'s first picture', 4 * PERIOD);
      const shown = Date.now() - loggedIn;
      assert.ok(shown < FIRST_PICTURE_MS[desktop], `the screen card's first picture ${shown} ms after the login`);
      await waitFor(() => uploadsAfter(parts.mock, mark).then((c) => c.length > 0), 'a screenshot of the second run', 3 * PERIOD);
      const seen = await watcher;
      assert.equal(seen.pressed, null, `a dialog came up: ${JSON.stringify(seen)}`);
    });

    test('the screen neither blanks nor locks while the client monitors, with no input past the idle delay', async () => {
      const { desktop: d, mock } = session;
      const { delayS, runMs } = IDLE[desktop];
      const mark = await lastSeq(mock);
      // GNOME counts from the last input (the login's keys, before the test above), KDE's
      // locker from the moment it takes the new delay.
      await d.setIdleDelay(delayS);
      try {
        const samples = [];
        const start = Date.now();
        const end = start + runMs;
        while (Date.now() < end) {
          samples.push({ at: Date.now(), ...(await d.displayState()) });
          await sleep(1000);
        }
        // (KDE: no power-saving reading, null.)
        const blank = samples.filter((s) => s.shieldActive || ![0, null].includes(s.powerSave));
        assert.equal(blank.length, 0, `the screen blanked or locked ${((blank[0]?.at - start) / 1000).toFixed(1)} s into the run `
          + `(${blank.length} of ${samples.length} samples)`);
        assert.ok(samples.length >= runMs / 2000, `${samples.length} samples`);
        // Still monitoring all along: a screenshot every period.
        assert.ok((await uploadsAfter(mock, mark)).length >= runMs / PERIOD - 2, 'screenshots stopped while idle');
      } finally {
        await d.setIdleDelay(0); // the runs below answer dialogs that a lock screen would hide
      }
    });

    test('a student who stops the sharing from the top bar is asked again at the next period; a refusal there is final',
      { skip: desktop === 'gnome' ? false : 'the stop from the desktop is tested on GNOME' }, async () => {
        const { desktop: d, mock } = session;
        const stopThenAnswer = async (button) => {
          const mark = await lastSeq(mock);
          const stopped = await d.stopSharing();
          assert.equal(stopped.pressed, 'Stop Screen Sharing', `the sharing indicator: ${JSON.stringify(stopped)}`);
          // Asked again through the dialog (not silently through the restore token).
          const answer = await d.answerScreenCast(button, 3 * PERIOD / 1000);
          assert.equal(answer.pressed, button, `no dialog after the stop: ${JSON.stringify(answer)}`);
          await waitForHeartbeat(mock, (map) => map.screencast === false, 'a heartbeat with "screencast" false after the stop',
            { sinceSeq: mark, ms: 3 * PERIOD });
          return lastSeq(mock);
        };

        const shared = await stopThenAnswer('Share');
        await waitFor(() => uploadsAfter(mock, shared).then((c) => c.length > 0), 'a screenshot after sharing again', 3 * PERIOD);
        await waitForHeartbeat(mock, (map) => map.screencast === true, 'a heartbeat with "screencast" true after sharing again',
          { sinceSeq: shared, ms: 3 * PERIOD });

        const refused = await stopThenAnswer('Cancel');
        const again = await d.answerScreenCast('Cancel', 3 * PERIOD / 1000);
        assert.equal(again.pressed, null, 'the dialog came up again after the refusal');
        assert.deepEqual(await uploadsAfter(mock, refused), [], 'a screenshot was uploaded after the refusal');
        const beats = (await heartbeats(mock)).filter((b) => b.seq > refused);
        assert.ok(beats.length >= 2 && beats.every((b) => b.map.screencast === false), `heartbeats after the refusal: ${beats.length}`);
      });

    test('a student who declines gets the error, "screencast" false, no upload and no new dialog', async () => {
      const parts = session;
      // Another program's identity: no restore token of its own, so the dialog comes up.
      Object.assign(parts, await parts.restartHost({ ...parts.deployment, app_identifier: 'edu.valdora.DeclinedShare' }));
      await clientReady(parts);
      const mark = await lastSeq(parts.mock);
      const declined = parts.desktop.answerScreenCast('Cancel', 60);
      await formLogin(parts.host, CODES.allOn); // the keys are the first runs' test
      assert.equal((await declined).pressed, 'Cancel', 'the dialog was not there to decline');
      const again = await parts.desktop.answerScreenCast('Cancel', 3 * PERIOD / 1000);
      assert.equal(again.pressed, null, 'the dialog came up again');
      const beats = (await heartbeats(parts.mock)).filter((b) => b.seq > mark);
      assert.ok(beats.length >= 2, `${beats.length} heartbeats`);
      assert.equal(beats.some((b) => b.map.screencast === true), false, '"screencast" true without consent');
      assert.equal(beats.at(-1).map.screencast, false);
      assert.deepEqual(await uploadsAfter(parts.mock, mark), [], 'a screenshot was uploaded without consent');
      const error = await parts.host.eval("try { await window.qorvelHost.invoke('capture_screen', {}); return 'answered'; } catch (e) { return String(e.message ?? e); }");
      assert.equal(error, DECLINED);
    });
  });
}
