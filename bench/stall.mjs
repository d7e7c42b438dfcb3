// The run behind bench/stall.sh. After login, for each stall length: 20 s of normal
// monitoring, the stall (memory of the whole process tree sampled every 5 s), its end, then
// 20 s more. Per stall it prints the calls that reached the LMS during the stall and in the
// first 10 s after it (per function), each function's first answered call after the stall,
// and the tree's PSS and anonymous memory over the stall: the first sample, the last, the
// highest. Memory that grew with the stall's length would show as a higher figure at the
// end of the 180 s stall than at the end of the 60 s one.

import { processFigures, processTree } from '../tests/support/processes.mjs';
import { allTrue, CODES, LMS_FUNCTIONS, logIn, serviceCalls, sleep, startStudentSession, waitForHeartbeat } from '../tests/support/student-session.mjs';

const STALLS_S = [60, 180];
const AFTER_MS = 10000;
const SAMPLE_EVERY_MS = 5000;
const FUNCTIONS = LMS_FUNCTIONS;

function memory(rootPid) {
  const total = { pss: 0, anonymous: 0 };
  for (const pid of processTree(rootPid)) {
    const figures = processFigures(pid);
    total.pss += figures.pss;
    total.anonymous += figures.anonymous;
  }
  return total;
}

const mib = (kib) => (kib / 1024).toFixed(1);
const perFunction = (calls) => FUNCTIONS.map(([name, short]) => `${short} ${calls.filter((c) => c.wsfunction === name).length}`).join(', ');

const session = await startStudentSession();
process.on('SIGINT', () => void session.stop().then(() => process.exit(130)));
try {
  const { host, mock } = session;
  await logIn(session, CODES.allOn);
  await waitForHeartbeat(mock, allTrue, 'every monitor working', { ms: 30000 });
  console.log(`stall: test host pid ${host.pid}, all four monitors, stalls of ${STALLS_S.join(' s and ')} s`);
  for (const seconds of STALLS_S) {
    await mock.reset();
    await sleep(20000);
    await mock.stall(true);
    const stalledAt = Date.now();
    const samples = [];
    while (Date.now() - stalledAt < seconds * 1000) {
      await sleep(Math.min(SAMPLE_EVERY_MS, stalledAt + seconds * 1000 - Date.now()));
      samples.push(memory(host.pid));
    }
    const endedAt = Date.now();
    await mock.stall(false);
    await sleep(20000);

    const calls = (await serviceCalls(mock)).filter((c) => c.wsfunction !== 'block_qorvel_get_userinfo');
    const normal = calls.filter((c) => c.at < stalledAt && c.at >= stalledAt - 10000);
    const during = calls.filter((c) => c.at >= stalledAt && c.at < endedAt);
    const after = calls.filter((c) => c.at >= endedAt && c.at < endedAt + AFTER_MS);
    const back = FUNCTIONS.map(([name, short]) => {
      const first = calls.find((c) => c.wsfunction === name && c.at >= endedAt && !c.held);
      return `${short} ${first ? `${first.at - endedAt} ms` : 'none'}`;
    });
    const top = (key) => Math.max(...samples.map((s) => s[key]));
    console.log(`-- ${seconds} s stall`);
    console.log(`calls in the 10 s before: ${normal.length} (${perFunction(normal)})`);
    console.log(`calls during the stall: ${during.length} (${perFunction(during)}), given up by the client ${during.filter((c) => c.abandoned).length}`);
    console.log(`calls in the first 10 s after: ${after.length} (${perFunction(after)})`);
    console.log(`first answered call after the stall: ${back.join(', ')}`);
    console.log(
      `memory during the stall: PSS ${mib(samples[0].pss)} -> ${mib(samples.at(-1).pss)} MiB (max ${mib(top('pss'))}), ` +
        `anonymous ${mib(samples[0].anonymous)} -> ${mib(samples.at(-1).anonymous)} MiB (max ${mib(top('anonymous'))})`,
    );
  }
} finally {
  await session.stop();
}
