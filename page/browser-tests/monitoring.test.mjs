// All four monitors in Debian's Chromium against the mock LMS, for at least
// three periods, checking what arrives at the LMS: decodable JPEG stills, the
// host's PNG screenshots, WebM/Opus clips of about 5 s (from the engine's own
// recorder and from the page's WebCodecs layer), the address pair and the
// heartbeats.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import {
  ARTIFACTS,
  decodeErrors,
  fieldsOf,
  pageDist,
  probe,
  QUIZID,
  screenshotDataUrl,
  startSession,
  USERID,
} from './monitoring-harness.mjs';

const PERIODS_MS = 3 * 5000 + 2500;
let dist;
let tmp;

before(async () => {
  dist = await pageDist();
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'monitoring-test-'));
  fs.mkdirSync(ARTIFACTS, { recursive: true });
});
after(() => {
  dist?.cleanup();
  if (tmp) fs.rmSync(tmp, { recursive: true, force: true });
});

/** Logs in, monitors for three periods and more, and returns the LMS's record by function. */
async function monitor({ forceFallback, shots }) {
  const session = await startSession({ dist: dist.dir, forceFallback });
  try {
    if (shots) await session.page.screenshot({ path: path.join(ARTIFACTS, 'login.png') });
    await session.login();
    await session.page.waitForTimeout(PERIODS_MS);
    if (shots) await session.page.screenshot({ path: path.join(ARTIFACTS, 'dashboard.png') });
    const page = await session.page.evaluate(() => ({
      previewWidth: document.querySelector('video')?.clientWidth,
      verdict: document.querySelector('.p-3.mt-3')?.textContent,
      hostCalls: window.__hostCalls,
    }));
    const calls = (await session.lms.calls()).filter((c) => c.wsfunction);
    const byFunction = (fn) => calls.filter((c) => c.wsfunction === fn).map(fieldsOf);
    assert.deepEqual(session.errors, []);
    return { byFunction, page };
  } finally {
    await session.close();
  }
}

async function checkClips(clips, label, muxer) {
  assert.ok(clips.length >= 3, `${label}: ${clips.length} clips`);
  for (const [i, fields] of clips.entries()) {
    assert.match(fields.audio, /^[A-Za-z0-9%]+$/, 'the clip travels URI-encoded, without a data: prefix');
    const file = path.join(tmp, `${label}-${i}.webm`);
    fs.writeFileSync(file, Buffer.from(decodeURIComponent(fields.audio), 'base64'));
    const info = await probe(file);
    assert.match(info.format, /webm/, `${label} clip ${i}: ${info.format}`);
    assert.equal(info.codec, 'opus');
    assert.match(String(info.muxer), muxer, `${label} clip ${i} written by ${info.muxer}`);
    assert.ok(Math.abs(info.duration - 5) < 0.3, `${label} clip ${i} lasts ${info.duration} s`);
    // Recorded at the speech rate (24 kbit/s), container included; the engine's default is ~128.
    const kbits = (fs.statSync(file).size * 8) / info.duration / 1000;
    assert.ok(kbits < 28, `${label} clip ${i}: ${kbits.toFixed(1)} kbit/s`);
    assert.equal(await decodeErrors(file), '');
  }
}

describe('monitoring in Chromium', () => {
  it('sends stills, screenshots, clips, the address pair and heartbeats every period', async () => {
    const { byFunction, page } = await monitor({ forceFallback: false, shots: true });

    const stills = byFunction('qorvel_webcam');
    assert.ok(stills.length >= 2, `${stills.length} stills`);
    for (const [i, fields] of stills.entries()) {
      assert.equal(fields.userid, USERID);
      assert.equal(fields.quizid, QUIZID);
      assert.ok(!fields.image.includes('+'), 'every "+" travels as %2B');
      const [prefix, data] = fields.image.replaceAll('%2B', '+').split(',');
      assert.equal(prefix, 'data:image/jpeg;base64');
      const file = path.join(tmp, `still-${i}.jpg`);
      fs.writeFileSync(file, Buffer.from(data, 'base64'));
      const info = await probe(file);
      assert.equal(info.codec, 'mjpeg');
      // Stills are as wide as the preview on screen, in the camera's proportion (640 x 480).
      assert.equal(info.width, page.previewWidth);
      assert.equal(info.height, Math.floor((page.previewWidth * 480) / 640));
      assert.equal(await decodeErrors(file), '');
    }

    const screens = byFunction('qorvel_screens');
    assert.ok(screens.length >= 3, `${screens.length} screenshots`);
    const expected = screenshotDataUrl().replaceAll('+', '%2B');
    for (const fields of screens) assert.equal(fields.image, expected);

    await checkClips(byFunction('qorvel_audio'), 'native', /Chrom/);

    const pairs = byFunction('qorvel_ip');
    assert.ok(pairs.length >= 3);
    for (const fields of pairs) assert.deepEqual([fields.moodle_ip, fields.qv_ip], ['127.0.0.1', '127.0.0.1']);
    assert.equal(page.verdict, 'Validación correcta');
    const hostCalls = (name) => page.hostCalls.filter((c) => c.command === name);
    assert.equal(hostCalls('get_local_ip').length, 2);
    // Each tick: the preview's capture, exact, then the upload's, within the period's budget.
    const captures = hostCalls('capture_screen').map(({ args }) => args);
    assert.deepEqual(captures.filter((_args, i) => i % 2 === 0), Array(captures.length / 2).fill({}));
    for (const args of captures.filter((_args, i) => i % 2 === 1)) {
      assert.deepEqual(Object.keys(args), ['max_bytes']);
      assert.ok(Number.isInteger(args.max_bytes) && args.max_bytes > 0, `max_bytes ${args.max_bytes}`);
    }
    for (const { args } of hostCalls('keep_awake_start')) assert.deepEqual(args, { config: { display: true, idle: true, sleep: true } });
    for (const { args } of hostCalls('keep_awake_stop')) assert.deepEqual(args, {});
    assert.ok(hostCalls('keep_awake_stop').length > 12);

    const beats = byFunction('set_update_connect_moodle_qorvel');
    assert.equal(beats[0].status_connection, '{}');
    const order = Object.keys(JSON.parse(beats.at(-1).status_connection));
    assert.deepEqual([...order].sort(), ['camera', 'ip', 'microphone', 'screencast']);
    assert.equal(order[0], 'microphone', 'the microphone card reports first, at mount');
    for (const beat of beats) {
      const keys = Object.keys(JSON.parse(beat.status_connection));
      assert.deepEqual(keys, order.slice(0, keys.length), `first-report order in ${beat.status_connection}`);
    }
    assert.deepEqual(JSON.parse(beats.at(-1).status_connection), { microphone: true, camera: true, ip: true, screencast: true });
    // One per report plus one per timer tick: well over one per period.
    assert.ok(beats.length > 12, `${beats.length} heartbeats`);
  });

  it("records the same clips with the page's WebCodecs layer when the engine cannot make audio/webm", async () => {
    const { byFunction } = await monitor({ forceFallback: true, shots: false });
    await checkClips(byFunction('qorvel_audio'), 'webcodecs', /Mediabunny/i);
    const beats = byFunction('set_update_connect_moodle_qorvel');
    assert.equal(JSON.parse(beats.at(-1).status_connection).microphone, true);
  });
});
