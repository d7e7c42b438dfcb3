// The student puts the client out of sight for several periods (minimized, or left on another
// workspace) and brings it back: every period's evidence keeps arriving on time meanwhile, and
// the preview and the waveform move again as soon as the window is back.

import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { audioClip, webcamStill } from '../../support/evidence.mjs';
import { sessionForSuite } from '../../support/host-session.mjs';
import {
  allTrue, CODES, logIn, serviceCalls, sleep, startStudentSession, waitFor, waitForHeartbeat,
} from '../../support/student-session.mjs';

const PERIOD = 5000;
const HIDDEN_PERIODS = 3;
const PERIODIC = ['set_update_connect_moodle_qorvel', 'block_qorvel_getip', 'qorvel_ip', 'qorvel_webcam', 'qorvel_screens', 'qorvel_audio'];
const EVIDENCE = ['qorvel_webcam', 'qorvel_audio', 'qorvel_screens', 'qorvel_ip', 'set_update_connect_moodle_qorvel'];

const visibility = (host) => host.eval('return document.visibilityState');

// `pageHidden`: whether the web view takes the page for hidden meanwhile. Openbox leaves a
// window on another workspace unmapped but not minimized, which GTK does not report.
const WAYS = [
  {
    name: 'minimized',
    pageHidden: true,
    hide: (x11, window) => x11('xdotool', 'windowminimize', window),
    show: (x11, window) => x11('xdotool', 'windowactivate', window),
  },
  {
    name: 'on another workspace',
    pageHidden: false,
    hide: async (x11) => {
      await x11('xdotool', 'set_desktop', '1');
      // The window manager switches when it gets to the request: on a busy machine, a moment later.
      await waitFor(async () => (await x11('xdotool', 'get_desktop')).trim() === '1', 'the second workspace shown', 5000);
    },
    show: (x11) => x11('xdotool', 'set_desktop', '0'),
  },
];

/** Whether the waveform is drawn and the preview's video plays: two looks 400 ms apart. */
const moving = (host) =>
  host.eval(`
    const canvas = document.querySelector('canvas');
    const video = document.querySelector('video');
    const look = () => [canvas.toDataURL(), video.currentTime];
    const [pictureBefore, timeBefore] = look();
    await new Promise((resolve) => setTimeout(resolve, 400));
    const [pictureAfter, timeAfter] = look();
    return { waveform: pictureAfter !== pictureBefore, preview: timeAfter > timeBefore && !video.paused };`);

describe('a student whose client window is out of sight', () => {
  const session = sessionForSuite(startStudentSession);
  before(async () => {
    await logIn(session, CODES.allOn);
    await waitForHeartbeat(session.mock, allTrue, 'every monitor working', { ms: 30000 });
  });

  for (const way of WAYS) {
    test(`keeps sending every period's evidence while ${way.name}, and moves again when back`, async () => {
      const { host, input, mock } = session;
      const window = String(await host.windowId());
      const hiddenFrom = Date.now();
      await way.hide(input.x11, window);
      if (way.pageHidden) await waitFor(async () => (await visibility(host)) === 'hidden', 'the page to be hidden', 5000);
      await sleep(HIDDEN_PERIODS * PERIOD + 1000);
      assert.equal(await visibility(host), way.pageHidden ? 'hidden' : 'visible');
      const hiddenUntil = Date.now();

      await way.show(input.x11, window);
      await waitFor(async () => (await visibility(host)) === 'visible', 'the page to be shown', 5000);
      // At once: within the first three looks after the window is back. One look can fall on a
      // tick's new microphone stream, whose first few hundred milliseconds may be silence (the
      // same flat line twice).
      let seen;
      for (let look = 0; look < 3; look += 1) {
        seen = await moving(host);
        if (seen.waveform && seen.preview) break;
      }
      assert.deepEqual(seen, { waveform: true, preview: true });
      await sleep(PERIOD);

      const calls = (await serviceCalls(mock)).filter((c) => c.at >= hiddenFrom - PERIOD);
      const hidden = calls.filter((c) => c.at >= hiddenFrom && c.at <= hiddenUntil);
      // Every function on time: consecutive arrivals within a period and a margin, from the
      // period before the window went out of sight to the period after it came back.
      for (const name of PERIODIC) {
        const times = calls.filter((c) => c.wsfunction === name).map((c) => c.at);
        const gaps = times.slice(1).map((t, i) => t - times[i]);
        assert.ok(times.length >= HIDDEN_PERIODS + 2, `${name}: ${times.length} calls`);
        assert.ok(Math.max(...gaps) < PERIOD + 1500, `${name} gaps ${gaps}`);
      }
      // Each period out of sight brought a still, a clip, a screenshot, an address check and a
      // heartbeat.
      for (const name of EVIDENCE) {
        const count = hidden.filter((c) => c.wsfunction === name).length;
        assert.ok(count >= HIDDEN_PERIODS, `${name}: ${count} calls out of sight`);
      }
      // The evidence itself: JPEG stills of a moving picture, about five seconds of WebM/Opus.
      const stills = hidden.filter((c) => c.wsfunction === 'qorvel_webcam').map((c) => c.fields.image);
      for (const still of stills) assert.ok(webcamStill(still).width > 0);
      assert.equal(new Set(stills).size, stills.length, 'the same still twice');
      for (const call of hidden.filter((c) => c.wsfunction === 'qorvel_audio')) {
        const clip = await audioClip(call.fields.audio);
        assert.match(clip.format, /webm/);
        assert.deepEqual(clip.codecs, ['opus']);
        assert.ok(Math.abs(clip.seconds - 5) < 0.3, `clip of ${clip.seconds} s`);
      }
      // And the heartbeats say what is true: every monitor working throughout.
      for (const beat of hidden.filter((c) => c.wsfunction === 'set_update_connect_moodle_qorvel')) {
        assert.ok(allTrue(JSON.parse(beat.fields.status_connection)), beat.fields.status_connection);
      }
    });
  }
});
