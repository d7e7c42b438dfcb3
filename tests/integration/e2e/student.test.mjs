// A student's whole run against the mock LMS: real X input at the login form, then at least
// four periods of monitoring with all four monitors on, then closing the window.

import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';
import { sourceDir } from '../../support/build.mjs';
import { audioClip, screenCapture, webcamStill } from '../../support/evidence.mjs';
import { sessionForSuite } from '../../support/host-session.mjs';
import { processTree, withTimeout } from '../../support/processes.mjs';
import {
  alertText, alive, BACKGROUND, CODES, CONNECTION_ERROR, dashboardShown, SCREEN,
  serviceCalls, sleep, startStudentSession, STUDENT, typeLogin, waitFor,
} from '../../support/student-session.mjs';

const PERIOD = 5000;
const PERIODS = 4;
const PERIODIC = ['set_update_connect_moodle_qorvel', 'block_qorvel_getip', 'qorvel_ip', 'qorvel_webcam', 'qorvel_screens', 'qorvel_audio'];
const ARTIFACTS = path.join(sourceDir, 'artifacts');

const byFunction = (calls, name) => calls.filter((c) => c.wsfunction === name);

describe('a student with all four monitors', () => {
  before(() => mkdirSync(ARTIFACTS, { recursive: true }));
  const session = sessionForSuite(startStudentSession);
  let calls;
  let loginKey;

  test('logs in with the keyboard and mouse, after a wrong code and its alert', async () => {
    const { host, input, mock } = session;
    await host.eval('await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))');
    await sleep(500); // the frame reaches the screen
    await input.screenshot(path.join(ARTIFACTS, 'e2e-login.png'));

    await typeLogin(session, CODES.wrong);
    assert.equal(await waitFor(() => alertText(host), 'the alert'), CONNECTION_ERROR);
    await input.click('[role=alert] .btn-close');
    await waitFor(async () => (await alertText(host)) === null, 'the alert to close');

    await typeLogin(session, CODES.allOn);
    await waitFor(() => dashboardShown(host), 'the dashboard');

    const logins = byFunction(await serviceCalls(mock), 'block_qorvel_get_userinfo');
    assert.deepEqual(
      logins.map((c) => [c.path, c.fields.token, c.fields.wstoken]),
      [CODES.wrong, CODES.allOn].map((code) => ['/virtual/moodle/webservice/rest/server.php', code, session.deployment.plataforms[1].token]),
    );
    loginKey = logins[1].answer.info.key;
  });

  test(`the LMS receives every monitor's evidence in each of ${PERIODS} periods`, async () => {
    const { host, input, mock } = session;
    const evidence = ['qorvel_screens', 'qorvel_webcam', 'qorvel_audio', 'qorvel_ip'];
    calls = await waitFor(async () => {
      const all = await serviceCalls(mock);
      return evidence.every((name) => byFunction(all, name).length >= PERIODS) && all;
    }, `${PERIODS} periods of evidence`, (PERIODS + 4) * PERIOD);
    await input.screenshot(path.join(ARTIFACTS, 'e2e-dashboard.png'));
    const monitoring = calls.filter((c) => c.wsfunction !== 'block_qorvel_get_userinfo');

    // No function misses a period: consecutive arrivals stay within a period and a margin.
    for (const name of PERIODIC) {
      const times = byFunction(monitoring, name).map((c) => c.at);
      assert.ok(times.length >= PERIODS, `${name}: ${times.length} calls`);
      const gaps = times.slice(1).map((t, i) => t - times[i]);
      assert.ok(Math.max(...gaps) < PERIOD + 1500, `${name} gaps ${gaps}`);
    }

    // Heartbeats: who and which quiz, the login's key, "{}" first, members never reordered.
    const heartbeats = byFunction(monitoring, 'set_update_connect_moodle_qorvel');
    for (const beat of heartbeats) {
      assert.deepEqual(
        Object.keys(beat.fields).filter((k) => !k.startsWith('ws') && k !== 'moodlewsrestformat'),
        ['userid', 'quizid', 'token', 'status_connection'],
      );
      assert.deepEqual([beat.fields.userid, beat.fields.quizid, beat.fields.token], [STUDENT.userid, STUDENT.quizAllOn, loginKey]);
    }
    assert.equal(heartbeats[0].fields.status_connection, '{}');
    const maps = heartbeats.map((b) => JSON.parse(b.fields.status_connection));
    const final = Object.keys(maps.at(-1));
    assert.deepEqual([...final].sort(), ['camera', 'ip', 'microphone', 'screencast']);
    for (const map of maps) assert.deepEqual(Object.keys(map), final.slice(0, Object.keys(map).length), JSON.stringify(map));
    assert.deepEqual(Object.values(maps.at(-1)), [true, true, true, true]);

    // Every screen capture: the Xvfb screen, background everywhere outside the window.
    const frame = await input.frameGeometry();
    for (const call of byFunction(monitoring, 'qorvel_screens')) {
      assert.deepEqual([call.fields.userid, call.fields.quizid], [STUDENT.userid, STUDENT.quizAllOn]);
      const shot = screenCapture(call.fields.image, frame, BACKGROUND);
      assert.deepEqual([shot.width, shot.height], [SCREEN.width, SCREEN.height]);
      assert.equal(shot.differing, 0, `pixel outside the window ${JSON.stringify(shot.example)} (frame ${JSON.stringify(frame)})`);
    }
    assert.ok(byFunction(monitoring, 'qorvel_screens').some((c) => c.fields.image.includes('%2B')), 'no "+" was escaped');

    // Every webcam still: a JPEG of the preview's displayed size.
    const preview = await host.eval(`
      const video = document.querySelector('video');
      return [video.clientWidth, Math.floor(video.clientWidth / (video.videoWidth / video.videoHeight))];`);
    for (const call of byFunction(monitoring, 'qorvel_webcam')) {
      const size = webcamStill(call.fields.image);
      assert.deepEqual([size.width, size.height], preview);
    }

    // Every clip: WebM with Opus, about five seconds long.
    for (const call of byFunction(monitoring, 'qorvel_audio')) {
      const clip = await audioClip(call.fields.audio);
      assert.match(clip.format, /webm/);
      assert.deepEqual(clip.codecs, ['opus']);
      assert.ok(Math.abs(clip.seconds - 5) < 0.3, `clip of ${clip.seconds} s`);
    }

    // Both addresses recorded, equal, and the card's verdict.
    for (const call of byFunction(monitoring, 'qorvel_ip')) {
      assert.deepEqual([call.fields.moodle_ip, call.fields.qv_ip], ['127.0.0.1', '127.0.0.1']);
    }
    assert.equal(await host.eval("return document.querySelector('.p-3.mt-3 h5')?.textContent"), 'Validación correcta');
  });

  test('keep-awake: one hold, taken at the first step and kept through every period', async () => {
    const records = session.inhibit.records();
    const held = { screensaver: new Set(), login1: new Set() };
    let takes = 0;
    for (const r of records) {
      switch (r.call ?? r.event) {
        case 'ScreenSaver.Inhibit':
          takes += 1;
          held.screensaver.add(r.result);
          assert.equal(held.screensaver.size, 1, 'two screen-saver holds at once');
          break;
        case 'ScreenSaver.UnInhibit':
          assert.ok(held.screensaver.delete(r.args[0]), `released an unknown cookie ${r.args[0]}`);
          break;
        case 'login1.Inhibit':
          held.login1.add(r.result);
          assert.equal(held.login1.size, 1, 'two idle/sleep holds at once');
          assert.deepEqual(r.args.slice(0, 1).concat(r.args[3]), ['idle:sleep', 'block']);
          break;
        case 'login1.released':
          assert.ok(held.login1.delete(r.id), `released an unknown inhibitor ${r.id}`);
          break;
        default:
      }
    }
    // Several periods of four cards, each step taking and letting go of the page's hold: the
    // system's hold stays through the gaps, or the desktop's idle time would run out in them.
    assert.equal(takes, 1, `${takes} screen-saver holds over ${PERIODS} periods`);
    assert.equal(held.screensaver.size, 1, 'the screen-saver hold let go while monitoring runs');
    assert.equal(held.login1.size, 1, 'the idle/sleep hold let go while monitoring runs');
  });

  test('closing the window ends the process and every process it started', async () => {
    const { host, input } = session;
    const tree = processTree(host.pid);
    assert.ok(tree.length > 1, 'the web view runs helper processes');
    await input.x11('wmctrl', '-i', '-c', String(await host.windowId())); // the window manager's close
    assert.equal(await withTimeout(host.exited, 15000, 'exit after close'), 0);
    await waitFor(() => tree.every((pid) => !alive(pid)), `processes ${tree.filter(alive)} to end`, 10000);
    // Ending the process closes its idle/sleep inhibitor.
    await session.inhibit.waitFor(
      (records) => records.filter((r) => r.call === 'login1.Inhibit').length === records.filter((r) => r.event === 'login1.released').length,
      'every idle/sleep hold released',
    );
  });
});
