// The real client with the test host's GStreamer camera and microphone (QORVEL_TEST_DEVICES=
// gstreamer: a device provider offering a live colour-bar videotestsrc and a 440 Hz
// audiotestsrc) instead of the web view's mock devices. The web view finds them as it finds
// real hardware, so this is the path a student's own camera and microphone take.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { audioClip, audioSamples, webcamPixels } from '../../support/evidence.mjs';
import { sessionForSuite } from '../../support/host-session.mjs';
import {
  allTrue, CODES, logIn, serviceCalls, sleep, startStudentSession, waitFor, waitForHeartbeat,
} from '../../support/student-session.mjs';

const PERIODS = 2;
const SOURCE = { width: 640, height: 480 };
const TONE_HZ = 440;
// The top two thirds of videotestsrc's "smpte" pattern: seven bars, each channel on or off
// (white, yellow, cyan, green, magenta, red, blue). Their exact levels depend on the colour
// conversions on the way, so a channel only has to be clearly on or clearly off.
const BARS = [
  [1, 1, 1], [1, 1, 0], [0, 1, 1], [0, 1, 0], [1, 0, 1], [1, 0, 0], [0, 0, 1],
];
const ON = 140;
const OFF = 70;

const byFunction = (calls, name) => calls.filter((c) => c.wsfunction === name);

// The colour at the middle of each bar, a third of the way down.
function barColours({ width, height, rgb }) {
  const y = Math.floor(height / 3);
  return BARS.map((_, i) => {
    const x = Math.floor(((i + 0.5) * width) / BARS.length);
    const at = (y * width + x) * 3;
    return [rgb[at], rgb[at + 1], rgb[at + 2]];
  });
}

// Per half second of `samples`: root mean square and the frequency counted from upward zero
// crossings.
function toneWindows(samples, rate) {
  const size = rate / 2;
  const windows = [];
  for (let start = 0; start + size <= samples.length; start += size) {
    let sum = 0;
    let crossings = 0;
    for (let i = start; i < start + size; i += 1) {
      sum += samples[i] * samples[i];
      if (i > start && samples[i - 1] < 0 && samples[i] >= 0) crossings += 1;
    }
    windows.push({ rms: Math.sqrt(sum / size), hz: crossings * 2 });
  }
  return windows;
}

describe('a student with the GStreamer test camera and microphone', () => {
  const session = sessionForSuite(() => startStudentSession({ devices: 'gstreamer' }));

  test('every monitor reports true, the camera card previews the test source', async () => {
    const { host, mock } = session;
    await logIn(session, CODES.allOn);
    const beat = await waitForHeartbeat(mock, allTrue, 'every monitor working', { ms: 30000 });
    assert.equal(beat.map.camera, true);
    assert.equal(beat.map.microphone, true);

    const preview = () =>
      host.eval(`
        const video = document.querySelector('video');
        const [track] = video?.srcObject?.getVideoTracks() ?? [];
        return video && { size: [video.videoWidth, video.videoHeight], time: video.currentTime,
                          frames: video.getVideoPlaybackQuality().totalVideoFrames,
                          paused: video.paused, label: track?.label ?? null };`);
    const first = await waitFor(async () => {
      const p = await preview();
      return p && p.size[0] > 0 && p.time > 0 && p;
    }, 'the preview to play');
    assert.deepEqual(first.size, [SOURCE.width, SOURCE.height]);
    assert.equal(first.paused, false);
    assert.equal(first.label, 'Test camera');
    // Frames shown, not only the clock: a preview stuck on its first frame still advances its time.
    const playing = await waitFor(async () => {
      const now = await preview();
      return now.time > first.time + 0.5 && now.frames >= first.frames + 5 && now;
    }, 'the preview to show new frames');
    // The preview asks for at most 10 frames a second and the camera gives 30: the web view's
    // frame-rate limit has to hold, or the page paints three times what it asked for. A busy
    // machine shows fewer frames, never more.
    await sleep(3000);
    const later = await preview();
    const perSecond = (later.frames - playing.frames) / (later.time - playing.time);
    assert.ok(perSecond <= 13, `the preview shows ${perSecond.toFixed(1)} frames a second`);
  });

  test(`in ${PERIODS} periods, stills show the colour bars and clips carry the tone`, async () => {
    const { host, mock } = session;
    const calls = await waitFor(async () => {
      const all = await serviceCalls(mock);
      return ['qorvel_webcam', 'qorvel_audio'].every((name) => byFunction(all, name).length >= PERIODS) && all;
    }, `${PERIODS} periods of evidence`, (PERIODS + 4) * 5000);

    // Each still: a JPEG of the preview's displayed size with the source's aspect, showing
    // the bars (the mock camera draws nothing like them).
    const shown = await host.eval(`
      const video = document.querySelector('video');
      return [video.clientWidth, Math.floor(video.clientWidth / (video.videoWidth / video.videoHeight))];`);
    for (const call of byFunction(calls, 'qorvel_webcam')) {
      const still = await webcamPixels(call.fields.image);
      assert.deepEqual([still.width, still.height], shown);
      const colours = barColours(still);
      const seen = colours.map((colour) => colour.map((v) => (v > ON ? 1 : v < OFF ? 0 : '?')));
      assert.deepEqual(seen, BARS, `bars ${JSON.stringify(colours)}`);
    }

    // Each clip: about five seconds of WebM/Opus holding the 440 Hz tone, not silence.
    const rate = 48000;
    for (const call of byFunction(calls, 'qorvel_audio')) {
      const clip = await audioClip(call.fields.audio);
      assert.match(clip.format, /webm/);
      assert.deepEqual(clip.codecs, ['opus']);
      assert.ok(Math.abs(clip.seconds - 5) < 0.3, `clip of ${clip.seconds} s`);
      // Most half seconds hold the clean tone; a starved machine may glitch a few.
      const windows = toneWindows(await audioSamples(call.fields.audio, rate), rate);
      const clean = windows.filter(({ rms, hz }) => rms > 0.05 && Math.abs(hz - TONE_HZ) < 15);
      const seen = windows.map(({ rms, hz }) => `${rms.toFixed(2)}/${hz}`).join(' ');
      assert.ok(clean.length * 2 > windows.length, `rms/Hz by half second: ${seen}`);
    }
  });
});
