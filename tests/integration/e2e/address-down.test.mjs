// The address endpoint cannot be reached from the start: the host reports no address, so
// "null" goes to the LMS as qv_ip and the IP card shows the mismatch.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { sessionForSuite } from '../../support/host-session.mjs';
import {
  cardView, CODES, logIn, serviceCalls, startStudentSession, waitFor, waitForHeartbeat,
} from '../../support/student-session.mjs';

const session = sessionForSuite(() => startStudentSession({ beforeHost: (mock) => mock.fault({ mode: 'down', functions: ['get_ip.php'] }) }));

test('no host address: "null" as qv_ip and the mismatch verdict', async () => {
  const { host, mock } = session;
  await logIn(session, CODES.allOn);
  const sent = await waitFor(async () => {
    const calls = (await serviceCalls(mock)).filter((c) => c.wsfunction === 'qorvel_ip');
    return calls.length >= 2 && calls;
  }, 'two qorvel_ip calls', 30000);
  for (const call of sent) assert.deepEqual([call.fields.moodle_ip, call.fields.qv_ip], ['127.0.0.1', 'null']);
  assert.ok((await mock.calls()).some((c) => c.wsfunction === 'get_ip.php' && c.fault === 'down'));

  await waitForHeartbeat(mock, (map) => map.ip === false, '"ip" false');
  const view = await cardView(host);
  assert.deepEqual(view.addresses, ['127.0.0.1', '']);
  assert.equal(view.verdict, '⚠ No coinciden las IP.');
  assert.equal(
    await host.eval("return document.querySelector('.p-3.mt-3').innerHTML"),
    "<h5 class=\"text-danger\">⚠ No coinciden las IP.</h5>",
  );
});
