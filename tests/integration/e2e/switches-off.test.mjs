// A quiz with every monitor switched off: the dashboard shows the logo and the rule only,
// and the heartbeat still goes out with "{}" every 5000 ms.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { sessionForSuite } from '../../support/host-session.mjs';
import {
  CODES, heartbeats, logIn, serviceCalls, sleep, startStudentSession, STUDENT,
} from '../../support/student-session.mjs';

const session = sessionForSuite(startStudentSession);

test('no monitor: logo and rule only, "{}" heartbeats every 5000 ms', async () => {
  const { host, mock } = session;
  await logIn(session, CODES.allOff);
  await sleep(16500);

  assert.deepEqual(
    await host.eval(`
      const main = document.querySelector('main.container.my-4');
      return {
        children: [...main.children].map((e) => e.tagName + '.' + e.className),
        logo: main.querySelector('img')?.getAttribute('alt'),
        cards: main.querySelectorAll('.card').length,
      };`),
    {
      children: ['DIV.text-center mb-4', 'HR.', 'DIV.row justify-content-center align-items-center'],
      logo: 'Logo',
      cards: 0,
    },
  );

  const functions = new Set((await serviceCalls(mock)).map((c) => c.wsfunction));
  assert.deepEqual([...functions], ['block_qorvel_get_userinfo', 'set_update_connect_moodle_qorvel']);
  const beats = await heartbeats(mock);
  assert.ok(beats.length >= 4, `${beats.length} heartbeats`);
  for (const beat of beats) {
    assert.deepEqual(beat.map, {});
    assert.deepEqual([beat.fields.userid, beat.fields.quizid], [STUDENT.userid, STUDENT.quizAllOff]);
  }
  // The first comes with the first draw, the timer's one period later and then every period.
  const gaps = beats.slice(1).map((b, i) => b.at - beats[i].at);
  for (const gap of gaps) assert.ok(Math.abs(gap - 5000) < 400, `gaps ${gaps}`);
});
