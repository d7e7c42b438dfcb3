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
// The client starts from a cautious guess of the line and learns it from its own uploads: on
// the fast line it has EXACT_WITHIN_MS for its first exact picture, after login and after the
// restore, and from then on every picture is exact.
const EXACT_WITHIN_MS = 30000;
const FAST_MS = 12000; // on the fast line from the first exact picture
const SETTLE_MS = 15000; // after the cut: the client learns the new rate
const SLOW_MS = 35000; // then watched on the slow line
const BACK_MS = 10000; // on the restored line from the first exact picture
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
    const kinds = new Map(); // each screenshot decoded once
    const kindOf = (call) => {
      if (!kinds.has(call.seq)) kinds.set(call.seq, screenshotKind(call, picture, frame));
      return kinds.get(call.seq);
    };
    const kindsOf = (shots) => shots.map(kindOf);
    const firstExactAfter = async (since, what) => {
      for (const deadline = since + EXACT_WITHIN_MS; Date.now() < deadline; await sleep(1000)) {
        const exact = screenshots(await collector.calls(), since, Infinity).find((c) => kindOf(c) === 'exact');
        if (exact) return exact;
      }
      const shots = screenshots(await collector.calls(), since, Infinity);
      return assert.fail(`no exact screenshot within ${EXACT_WITHIN_MS} ms ${what}: ${describeShots(shots, kindsOf(shots)) || 'no screenshot'}`);
    };

    const fastFrom = (await firstExactAfter(Date.now(), `of every monitor working at ${FAST}`)).at;
    await sleep(FAST_MS);
    await link.setRate(SLOW);
    const cutAt = Date.now();
    await sleep(SETTLE_MS + SLOW_MS);
    await link.setRate(FAST);
    const restoredAt = Date.now();

    const calls = await collector.calls();
    const fast = screenshots(calls, fastFrom, cutAt);
    const fastKinds = kindsOf(fast);
    assert.ok(fast.length >= 2, `${fast.length} screenshots in ${cutAt - fastFrom} ms on the fast line`);
    assert.ok(fastKinds.every((kind) => kind === 'exact'), `on the fast line from the first exact one: ${describeShots(fast, fastKinds)}`);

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

    // Back on the fast line: exact pictures again, and only those once the first is back.
    const backFrom = (await firstExactAfter(restoredAt, `of the restore to ${FAST}`)).at;
    await sleep(BACK_MS);
    const back = screenshots(await collector.calls(), backFrom, Infinity);
    const backKinds = kindsOf(back);
    assert.ok(
      backKinds.every((kind) => kind === 'exact'),
      `after the first exact one, ${backFrom - restoredAt} ms after the restore: ${describeShots(back, backKinds)}`,
    );
  } finally {
    collector.stop();
    await probe.stop();
  }
});
