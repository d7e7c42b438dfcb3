// The LMS stalls for a minute while the student is monitored: it takes every request and
// answers none. Nothing piles up meanwhile, so when it answers again it gets a few periods'
// worth of calls, not the backlog; every function is back within a period; and during the
// stall the heartbeats tell the truth about what fails.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { sessionForSuite } from '../../support/host-session.mjs';
import {
  allTrue, CODES, heartbeats, logIn, serviceCalls, sleep, startStudentSession, waitForHeartbeat,
} from '../../support/student-session.mjs';

const PERIOD = 5000;
const STALL = 60000;
const AFTER = 10000;
// Each function's deadline in periods (page/src/lms/callDeadlines.ts) and how many calls it
// makes a period: the heartbeat one by its timer plus one per card report (four cards).
const FUNCTIONS = {
  set_update_connect_moodle_qorvel: { deadline: 1, perPeriod: 5 },
  block_qorvel_getip: { deadline: 2, perPeriod: 1 },
  qorvel_ip: { deadline: 2, perPeriod: 1 },
  qorvel_webcam: { deadline: 3, perPeriod: 1 },
  qorvel_screens: { deadline: 3, perPeriod: 1 },
  qorvel_audio: { deadline: 3, perPeriod: 1 },
};
// What may reach the LMS in the first 10 s after the stall: the calls still within their
// deadline when it ends, plus those made in those 10 s, plus one period for timing.
const bound = ({ deadline, perPeriod }) => perPeriod * (deadline + AFTER / PERIOD + 1);

const session = sessionForSuite(startStudentSession);

test('a one-minute stall of the LMS and its end', async () => {
  const { mock } = session;
  await logIn(session, CODES.allOn);
  await waitForHeartbeat(mock, allTrue, 'every monitor working', { ms: 30000 });

  await mock.stall(true);
  const stalledAt = Date.now();
  await sleep(STALL);
  const endedAt = Date.now();
  await mock.stall(false);
  await sleep(AFTER);

  // During the stall: the screen card reports false once an upload was given up; the IP card
  // reports nothing without an answer; camera and microphone do not depend on the LMS. The
  // first upload held by the stall is made within a period of its start (plus its capture),
  // given up three periods later, and a heartbeat made before that arrives within its own
  // period: from six periods in, every heartbeat carries the false. The heartbeat's deadline
  // keeps them coming meanwhile, one a period at least.
  const settled = stalledAt + 6 * PERIOD;
  const late = (await heartbeats(mock)).filter((b) => b.at > settled && b.at < endedAt);
  assert.ok(late.length >= (endedAt - settled) / PERIOD - 2, `${late.length} heartbeats in the stall's last ${endedAt - settled} ms`);
  for (const beat of late) {
    const expected = { ...beat.map, ip: true, camera: true, screencast: false, microphone: true };
    assert.deepEqual(beat.map, expected, `heartbeat ${beat.at - stalledAt} ms into the stall: ${JSON.stringify(beat.map)}`);
  }

  const calls = await serviceCalls(mock);
  const after = calls.filter((c) => c.at >= endedAt && c.at < endedAt + AFTER);
  const counts = Object.fromEntries(Object.keys(FUNCTIONS).map((name) => [name, after.filter((c) => c.wsfunction === name).length]));
  for (const [name, shape] of Object.entries(FUNCTIONS)) {
    assert.ok(counts[name] <= bound(shape), `${name}: ${counts[name]} calls in the first 10 s, at most ${bound(shape)}`);
  }
  const total = Object.values(counts).reduce((a, b) => a + b, 0);
  const stallCalls = calls.filter((c) => c.at >= stalledAt && c.at < endedAt).length;
  console.log(`calls during the stall ${stallCalls}, in the first 10 s after ${total}: ${JSON.stringify(counts)}`);

  // Back within a period: each function's first call answered normally after the stall.
  const back = Object.keys(FUNCTIONS).map((name) => [name, calls.find((c) => c.wsfunction === name && c.at >= endedAt && !c.held)]);
  console.log(`first answered call after the stall (ms): ${back.map(([name, c]) => `${name} ${c ? c.at - endedAt : '-'}`).join(', ')}`);
  for (const [name, first] of back) {
    assert.ok(first, `${name} answered again`);
    assert.ok(first.at - endedAt <= PERIOD, `${name} back ${first.at - endedAt} ms after the stall`);
  }
  await waitForHeartbeat(mock, allTrue, 'every monitor working again', { sinceSeq: after.at(0)?.seq ?? 0 });
});
