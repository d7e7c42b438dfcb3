// The LMS cannot be reached when the student logs in: the connection alert, and the next
// attempt gets in once the LMS is back.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { sessionForSuite } from '../../support/host-session.mjs';
import {
  alertText, CODES, CONNECTION_ERROR, dashboardShown, logIn, serviceCalls, sleep, startStudentSession, typeLogin, waitFor,
} from '../../support/student-session.mjs';

const session = sessionForSuite(() => startStudentSession({ beforeHost: (mock) => mock.fault({ mode: 'down' }) }));

test('the alert while the LMS is down, the dashboard once it is back', async () => {
  const { host, mock } = session;
  await typeLogin(session, CODES.allOn);
  assert.equal(await waitFor(() => alertText(host), 'the alert'), CONNECTION_ERROR);
  await sleep(1000);
  assert.equal(await dashboardShown(host), false);
  const dropped = await serviceCalls(mock);
  assert.ok(dropped.length >= 1 && dropped.every((c) => c.wsfunction === 'block_qorvel_get_userinfo' && c.fault === 'down'));

  await mock.fault({ mode: 'none' });
  await logIn(session, CODES.allOn);
  // The alert of the failed attempt goes with the form.
  assert.equal(await alertText(host), null);
});
