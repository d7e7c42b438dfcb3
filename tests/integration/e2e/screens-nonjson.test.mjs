// The LMS answers the screen uploads with something that is not JSON: "screencast" turns
// false while the other monitors stay true, and true again once the answers are JSON again.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { sessionForSuite } from '../../support/host-session.mjs';
import {
  allTrue, CODES, logIn, serviceCalls, startStudentSession, waitForHeartbeat,
} from '../../support/student-session.mjs';

const session = sessionForSuite(startStudentSession);

test('a non-JSON answer to qorvel_screens', async () => {
  const { mock } = session;
  await logIn(session, CODES.allOn);
  await waitForHeartbeat(mock, allTrue, 'every monitor working', { ms: 30000 });

  await mock.fault({ mode: 'nonjson', functions: ['qorvel_screens'] });
  const from = (await serviceCalls(mock)).at(-1).seq;
  const beat = await waitForHeartbeat(mock, (map) => map.screencast === false, 'screencast false', { sinceSeq: from });
  assert.deepEqual(Object.values({ ...beat.map, screencast: true }), [true, true, true, true]);
  const screens = (await serviceCalls(mock)).filter((c) => c.seq > from && c.seq < beat.seq && c.wsfunction === 'qorvel_screens');
  assert.ok(screens.length >= 1 && screens.every((c) => c.fault === 'nonjson'));

  await mock.fault({ mode: 'none' });
  await waitForHeartbeat(mock, allTrue, 'screencast true again', { sinceSeq: beat.seq });
});
