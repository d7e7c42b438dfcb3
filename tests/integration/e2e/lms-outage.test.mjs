// The LMS goes down while the student is monitored and comes back: the cards keep what they
// showed, the statuses follow what failed, and every monitor resumes by itself.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { sessionForSuite } from '../../support/host-session.mjs';
import {
  allTrue, cardView, CODES, heartbeats, logIn, serviceCalls, sleep, startStudentSession, waitFor, waitForHeartbeat,
} from '../../support/student-session.mjs';

const PERIODIC = ['set_update_connect_moodle_qorvel', 'block_qorvel_getip', 'qorvel_ip', 'qorvel_webcam', 'qorvel_screens', 'qorvel_audio'];

const session = sessionForSuite(startStudentSession);

test('an outage of two periods and the recovery', async () => {
  const { host, mock } = session;
  await logIn(session, CODES.allOn);
  await waitForHeartbeat(mock, allTrue, 'every monitor working', { ms: 30000 });
  const before = await cardView(host);
  assert.equal(before.verdict, 'Validación correcta');

  await mock.fault({ mode: 'down' });
  const downFrom = (await serviceCalls(mock)).at(-1).seq;
  await sleep(11000);
  assert.deepEqual(await cardView(host), before);

  // What the page tried to send meanwhile: screencast false once its uploads failed; the
  // IP card reports nothing without an answer; camera and microphone do not depend on the LMS.
  const during = (await heartbeats(mock)).filter((b) => b.seq > downFrom);
  assert.ok(during.length >= 2 && during.every((b) => b.fault === 'down'));
  assert.deepEqual(during.at(-1).map, { ...during.at(-1).map, ip: true, camera: true, screencast: false, microphone: true });
  const outage = (await serviceCalls(mock)).filter((c) => c.seq > downFrom);
  assert.ok(!outage.some((c) => c.wsfunction === 'qorvel_ip'), 'qorvel_ip without a getip answer');

  await mock.fault({ mode: 'none' });
  const upFrom = (await serviceCalls(mock)).at(-1).seq;
  await waitForHeartbeat(mock, allTrue, 'every monitor working again', { sinceSeq: upFrom });
  await waitFor(async () => {
    const resumed = (await serviceCalls(mock)).filter((c) => c.seq > upFrom && c.fault === 'none');
    return PERIODIC.every((name) => resumed.some((c) => c.wsfunction === name));
  }, 'every function answered again', 15000);
});
