// A student's line slows down in the middle of the exam and recovers. On a fast line every
// screenshot is exact: the captured pixels, byte for byte. Cut to 0.5 Mbit/s, the screenshots
// that arrive are whole and reduced (fewer colours or pixels), no upload is cut off mid-way,
// and the exam page beside the client still gets its answers within a generous bound. Back on
// the fast line, exact pictures return.
//
// Everything runs on one shaped loopback line: CTest starts this file through
// tests/support/in-shaped-link.sh (by hand: tests/support/in-shaped-link.sh node --test FILE).

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { startExamProbe } from '../../support/exam-probe.mjs';
import { sessionForSuite } from '../../support/host-session.mjs';
import { shapedLink } from '../../support/shaped-link.mjs';
import { allTrue, CODES, logIn, sleep, waitForHeartbeat } from '../../support/student-session.mjs';
import { collectCalls, screenshotKind, startUplinkSession } from '../../support/uplink-session.mjs';

const FAST = '100mbit';
const SLOW = '500kbit';
const FAST_MS = 15000; // on the fast line after every monitor works
const SETTLE_MS = 15000; // after the cut: the client learns the new rate from its own uploads
const SLOW_MS = 35000; // then watched on the slow line
const BACK_MS = 40000; // after the rate is restored, for an exact picture
const PROBE_P95_MS = 1500;
const EVIDENCE = ['qorvel_webcam', 'qorvel_screens', 'qorvel_audio'];

const link = await shapedLink();
const session = sessionForSuite(async () => {
  await link.setRate(FAST);
  return startUplinkSession({ desktop: 'desktop' });
});

const screenshots = (calls, from, to) => calls.filter((c) => c.wsfunction === 'qorvel_screens' && c.at >= from && c.at < to);
const describeShots = (shots, kinds) =>
  shots.map((c, i) => `${(c.picture.wire_chars / 1024).toFixed(0)} KiB type ${c.picture.colour_type}/${c.picture.bit_depth} ` +
    `${c.picture.width}x${c.picture.height} ${kinds[i]}`).join('; ');

test('screenshots exact on a fast line, whole and reduced at 0.5 Mbit/s with the exam page answered, exact again once restored', async () => {
  const { mock, picture } = session;
  const probe = await startExamProbe();
  const collector = collectCalls(mock, 5000);
  try {
    await logIn(session, CODES.allOn);
    await waitForHeartbeat(mock, allTrue, 'every monitor working', { ms: 30000 });
    const frame = await session.input.frameGeometry();
    const kindsOf = (shots) => shots.map((c) => screenshotKind(c, picture, frame));

    const fastFrom = Date.now();
    await sleep(FAST_MS);
    await link.setRate(SLOW);
    const cutAt = Date.now();
    await sleep(SETTLE_MS + SLOW_MS);
    await link.setRate(FAST);
    const restoredAt = Date.now();

    let calls = await collector.calls();
    const fast = screenshots(calls, fastFrom, cutAt);
    const fastKinds = kindsOf(fast);
    assert.ok(fast.length >= 2, `${fast.length} screenshots in ${FAST_MS} ms on the fast line`);
    assert.ok(fastKinds.every((kind) => kind === 'exact'), `on the fast line: ${describeShots(fast, fastKinds)}`);

    const slowFrom = cutAt + SETTLE_MS;
    const slow = screenshots(calls, slowFrom, restoredAt);
    const slowKinds = kindsOf(slow);
    const cutOff = calls.filter((c) => EVIDENCE.includes(c.cut_off?.wsfunction) && c.at >= slowFrom && c.at < restoredAt);
    const exam = probe.window(slowFrom, restoredAt);
    const slowReport =
      `at ${SLOW} from ${SETTLE_MS} ms after the cut, over ${restoredAt - slowFrom} ms: ${describeShots(slow, slowKinds) || 'no screenshot'}; ` +
      `cut off: ${cutOff.map((c) => `${c.cut_off.wsfunction} ${c.body_bytes} of ${c.cut_off.content_length} bytes`).join(', ') || 'none'}; ` +
      `exam page: median ${exam.median} ms, p95 ${exam.p95} ms of ${exam.count} posts (baseline p95 ${probe.window(0, fastFrom).p95} ms)`;
    assert.ok(slow.length >= 4, `too few screenshots ${slowReport}`);
    assert.ok(slowKinds.every((kind) => kind === 'reduced'), `not every screenshot whole and reduced ${slowReport}`);
    assert.equal(cutOff.length, 0, `uploads cut off ${slowReport}`);
    assert.ok(exam.count >= SLOW_MS / 1000 - 5 && exam.failed === 0, `exam posts missing or failed ${slowReport}`);
    assert.ok(exam.p95 < PROBE_P95_MS, `exam page slowed past ${PROBE_P95_MS} ms ${slowReport}`);

    // Back on the fast line: an exact picture within BACK_MS, and exact from then on.
    let firstExact;
    for (const deadline = restoredAt + BACK_MS; !firstExact && Date.now() < deadline; await sleep(1000)) {
      calls = await collector.calls();
      firstExact = screenshots(calls, restoredAt, Infinity).find((c) => screenshotKind(c, picture, frame) === 'exact');
    }
    const back = screenshots(calls, restoredAt, Infinity);
    assert.ok(firstExact, `no exact screenshot within ${BACK_MS} ms of the restore: ${describeShots(back, kindsOf(back)) || 'no screenshot'}`);
    await sleep(10000);
    calls = await collector.calls();
    const after = screenshots(calls, firstExact.at, Infinity);
    const afterKinds = kindsOf(after);
    assert.ok(afterKinds.every((kind) => kind === 'exact'), `after the first exact one ${firstExact.at - restoredAt} ms after the restore: ${describeShots(after, afterKinds)}`);
  } finally {
    collector.stop();
    await probe.stop();
  }
});
