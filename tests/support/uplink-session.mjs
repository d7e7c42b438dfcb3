// A student monitored on a slow line: the test host with all four monitors (the stand-in camera
// and microphone) on a 1920 × 1080 Xvfb screen whose root window shows one of the benchmark
// pictures (a realistic desktop or a photo-like one), against the mock LMS, beside an exam page
// (exam-probe.mjs). Run it inside in-shaped-link.sh so that everything shares the shaped line.
// Also what the LMS got, per time window: whole and cut-off calls per function, bytes, and each
// screenshot's size and whether it is exact (the captured pixels, byte for byte) or reduced.

import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { sourceDir } from './build.mjs';
import { imageBytes } from './evidence.mjs';
import { percentiles } from './exam-probe.mjs';
import { startHostSession } from './host-session.mjs';
import { decodePng } from './png.mjs';
import { LMS_FUNCTIONS, loginFormShown } from './student-session.mjs';

const run = promisify(execFile);

export const UPLINK_SCREEN = { width: 1920, height: 1080 };
// The capture benchmark's pictures: a desktop of text, windows and a gradient, and a noisy photo.
export const DESKTOPS = {
  desktop: path.join(sourceDir, 'bench', 'pictures', 'desktop.png'),
  photo: path.join(sourceDir, 'bench', 'pictures', 'photo.png'),
};

/**
 * Starts the session up to the login form with `desktop` (a DESKTOPS key) as the root window:
 * the picture's top-left screenful (the desktop picture is 3840 × 2160 and its top-left
 * 1920 × 1080 a desktop of its own, as the capture benchmark uses it). `picture` holds its pixels as RGBA (what a capture shows outside the
 * client's window); stop() also removes the scaled copy.
 */
export async function startUplinkSession({ desktop = 'desktop', devices = 'mock' } = {}) {
  if (!DESKTOPS[desktop]) throw new Error(`desktop: one of ${Object.keys(DESKTOPS).join(', ')}, not ${desktop}`);
  const { width, height } = UPLINK_SCREEN; // no larger than either picture
  const dir = mkdtempSync(path.join(tmpdir(), 'qorvel-uplink-'));
  try {
    const file = path.join(dir, 'root.ppm');
    await run('convert', [DESKTOPS[desktop], '-crop', `${width}x${height}+0+0`, '+repage', file]);
    const { stdout: rgba } = await run('convert', [file, '-depth', '8', 'rgba:-'], { encoding: 'buffer', maxBuffer: 64 * 1024 * 1024 });
    const session = await startHostSession({
      screen: { width, height, wm: 'openbox' },
      inhibit: ['screensaver', 'login1'],
      lms: true,
      env: { QORVEL_TEST_DEVICES: devices },
      // ImageMagick's display sets the root window's picture and then exits with 1.
      beforeHost: ({ display }) =>
        run('display', ['-window', 'root', file], { env: { ...process.env, DISPLAY: display } }).catch((error) => {
          if (error.code !== 1) throw error;
        }),
      afterHost: loginFormShown,
    });
    const stop = session.stop;
    return Object.assign(session, {
      picture: { width, height, rgba },
      stop: () => stop().finally(() => rmSync(dir, { recursive: true, force: true })),
    });
  } catch (error) {
    rmSync(dir, { recursive: true, force: true });
    throw error;
  }
}

/**
 * Reads the LMS's record every `everyMs` through its control socket, so that none is lost to
 * the record's size limit on a fast line with big pictures. calls(): every call so far, with
 * `at` (ms since the epoch, when its body had arrived); stop() ends the reading.
 */
export function collectCalls(mock, everyMs = 10000) {
  const calls = [];
  let last = 0;
  const poll = async () => {
    const fresh = await mock.calls(last);
    for (const call of fresh) calls.push({ ...call, at: Date.parse(call.time) });
    last = fresh.at(-1)?.seq ?? last;
  };
  // One reading at a time, in order.
  let pending = Promise.resolve();
  const read = () => {
    pending = pending.catch(() => {}).then(poll);
    return pending;
  };
  const timer = setInterval(() => read().catch(() => {}), everyMs);
  return {
    async calls() {
      await read();
      return calls;
    },
    stop: () => clearInterval(timer),
  };
}

/**
 * What a screenshot is: 'exact' (RGB or RGBA at the screen's size, every pixel outside
 * `frame`, the client's window with its frame, equal to `picture`), 'reduced' (a whole picture
 * with fewer colours or pixels), 'different' (exact's format, other pixels) or 'broken'.
 */
export function screenshotKind(call, picture, frame) {
  const info = call.picture;
  if (!info || info.error || !info.complete) return 'broken';
  const field = call.fields.find(([name]) => name === 'image')?.[1];
  let png;
  try {
    png = decodePng(imageBytes(field, 'image/png'));
  } catch {
    return 'broken';
  }
  const fullSize = png.width === picture.width && png.height === picture.height;
  if (![2, 6].includes(png.colourType) || !fullSize) return 'reduced';
  for (let y = 0; y < png.height; y += 1) {
    const insideRows = y >= frame.y && y < frame.y + frame.height;
    for (let x = 0; x < png.width; x += 1) {
      if (insideRows && x >= frame.x && x < frame.x + frame.width) continue;
      const i = (y * png.width + x) * 4;
      if (png.rgba.readUInt32BE(i) !== picture.rgba.readUInt32BE(i)) return 'different';
    }
  }
  return 'exact';
}

const STATUSES = ['ip', 'camera', 'screencast', 'microphone'];

// The bytes of a body that arrived within [from, to): a body takes receive_ms to arrive, evenly.
function bytesWithin(call, from, to) {
  const bytes = call.body_bytes ?? 0;
  const start = call.at - (call.receive_ms ?? 0);
  if (call.at <= start) return call.at >= from && call.at < to ? bytes : 0;
  const overlap = Math.max(0, Math.min(to, call.at) - Math.max(from, start));
  return (bytes * overlap) / (call.at - start);
}

/**
 * The calls that ended in [from, to) (ms since the epoch): per function the whole calls and
 * the cut-off ones a minute, bytes a minute (what arrived within the window, cut-off bodies
 * too), the screenshots (size on the wire, kind: see screenshotKind), and how many heartbeats
 * reported each monitor false.
 */
export function summarize(calls, { from, to, picture, frame }) {
  const inWindow = calls.filter((c) => c.at >= from && c.at < to && c.wsfunction !== 'block_qorvel_get_userinfo');
  const minutes = (to - from) / 60000;
  const perFunction = Object.fromEntries(
    LMS_FUNCTIONS.map(([name, short]) => [
      short,
      {
        whole: inWindow.filter((c) => c.wsfunction === name).length / minutes,
        cutOff: inWindow.filter((c) => c.cut_off?.wsfunction === name).length / minutes,
      },
    ]),
  );
  const screens = inWindow.filter((c) => c.wsfunction === 'qorvel_screens');
  const sizes = screens.map((c) => c.picture?.wire_chars ?? 0);
  const kinds = {};
  for (const call of screens) {
    const kind = screenshotKind(call, picture, frame);
    kinds[kind] = (kinds[kind] ?? 0) + 1;
  }
  const formats = [...new Set(screens.map((c) => `${c.picture?.colour_type}/${c.picture?.bit_depth} ${c.picture?.width}x${c.picture?.height}`))];
  const beats = inWindow
    .filter((c) => c.wsfunction === 'set_update_connect_moodle_qorvel')
    .map((c) => JSON.parse(c.fields.find(([name]) => name === 'status_connection')[1]));
  return {
    minutes,
    perFunction,
    bytesPerMinute: calls.reduce((sum, c) => sum + bytesWithin(c, from, to), 0) / minutes,
    screenshots: {
      count: screens.length,
      ...percentiles(sizes),
      min: sizes.length ? Math.min(...sizes) : null,
      max: sizes.length ? Math.max(...sizes) : null,
      kinds,
      formats,
    },
    heartbeats: beats.length,
    falseReports: Object.fromEntries(STATUSES.map((key) => [key, beats.filter((b) => b[key] === false).length])),
  };
}
