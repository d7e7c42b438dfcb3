// The soak run behind bench/soak.sh: logs in with all four monitors on, then every minute
// prints the whole process tree's memory (RSS, PSS, anonymous), its CPU seconds in that minute,
// its open file descriptors, the calls per function the mock LMS received in that minute and
// the bytes of their fields. The last lines compare the tree's anonymous memory and its PSS at
// the end with minute 2; anonymous memory is the figure other programs cannot skew (PSS falls
// while anything else on the machine maps the same libraries).
//
// Memory is sampled every 5 s and a minute's figure is the mean of its samples, with the
// lowest and highest PSS beside it (PSS min-max): the web process's memory rises and falls by
// some 30 MiB with its garbage collections and capture pipelines, and one reading per minute
// could land anywhere on that.

import { processFigures, processTree } from '../tests/support/processes.mjs';
import { allTrue, CODES, DEVICES, LMS_FUNCTIONS, logIn, sleep, startStudentSession, waitForHeartbeat } from '../tests/support/student-session.mjs';

const minutes = Number(process.argv[2] ?? 30);
// Where the window is while monitoring: shown, minimized, or left on another workspace.
const windowState = process.argv[3] ?? 'shown';
const PUT_AWAY = {
  shown: async () => {},
  minimized: (x11, window) => x11('xdotool', 'windowminimize', window),
  'other-workspace': (x11) => x11('xdotool', 'set_desktop', '1'),
};
if (!PUT_AWAY[windowState]) throw new Error(`unknown window state ${windowState}`);
// The camera and microphone: the web view's mock devices or the test plugin's.
const devices = process.argv[4] ?? 'mock';
if (!DEVICES.includes(devices)) throw new Error(`unknown devices ${devices}`);
const FUNCTIONS = LMS_FUNCTIONS;
const TICKS_PER_SECOND = 100; // USER_HZ on Linux
const SAMPLE_EVERY_MS = 5000;

// Memory in KiB, CPU in ticks (own and reaped children's), and open descriptors of the tree.
function sample(rootPid) {
  const total = { rss: 0, pss: 0, anonymous: 0, ticks: 0, fds: 0, processes: 0 };
  for (const pid of processTree(rootPid)) {
    const figures = processFigures(pid);
    total.rss += figures.rss;
    total.pss += figures.pss;
    total.anonymous += figures.anonymous;
    total.ticks += figures.ticks + figures.childTicks;
    total.fds += figures.fds;
    total.processes += 1;
  }
  return total;
}

const pad = (value, width) => String(value).padStart(width);
const mib = (kib) => (kib / 1024).toFixed(1);

const session = await startStudentSession({ devices });
const stopAll = async () => {
  await session.stop();
};
process.on('SIGINT', () => void stopAll().then(() => process.exit(130)));

try {
  const { host, mock, input } = session;
  await logIn(session, CODES.allOn);
  // As soon as every monitor has reported that it works (a second or two): a page hidden before
  // the web view has answered its first camera and microphone requests gets no capture at all
  // until it is shown again.
  await waitForHeartbeat(mock, allTrue, 'every monitor working', { ms: 30000 });
  await PUT_AWAY[windowState](input.x11, String(await host.windowId()));
  await mock.reset(); // count from the dashboard on

  await sleep(1000); // the web view learns of the window's new state
  const visibility = await host.eval('return document.visibilityState');
  console.log(
    `soak: ${minutes} min, test host pid ${host.pid}, all four monitors, window ${windowState} (page ${visibility}), ${devices} camera and microphone`,
  );
  console.log(
    ['min', 'procs', 'RSS MiB', 'PSS MiB', 'PSS min-max', 'anon', 'CPU s', 'fds']
      .concat(FUNCTIONS.map(([, short]) => short), 'upload KiB')
      .map((h, i) => pad(h, i === 0 ? 3 : Math.max(6, h.length)))
      .join(' '),
  );
  let previous = sample(host.pid);
  const lastSeen = new Map();
  let lastSeq = 0;
  const maxGap = new Map(FUNCTIONS.map(([name]) => [name, 0]));
  const minute2 = { pss: null, anonymous: null };
  const end = { pss: null, anonymous: null };
  const started = Date.now();
  for (let minute = 1; minute <= minutes; minute += 1) {
    const samples = [];
    for (let at = SAMPLE_EVERY_MS; at <= 60000; at += SAMPLE_EVERY_MS) {
      await sleep(Math.max(0, started + (minute - 1) * 60000 + at - Date.now()));
      samples.push(sample(host.pid));
    }
    const now = samples.at(-1);
    const mean = (key) => samples.reduce((sum, s) => sum + s[key], 0) / samples.length;
    const pssValues = samples.map((s) => s.pss);
    const rss = mean('rss');
    const pss = mean('pss');
    const anonymous = mean('anonymous');
    const calls = await mock.calls(lastSeq);
    lastSeq = calls.at(-1)?.seq ?? lastSeq;
    const counts = new Map(FUNCTIONS.map(([name]) => [name, 0]));
    let bytes = 0;
    for (const call of calls) {
      if (counts.has(call.wsfunction)) {
        counts.set(call.wsfunction, counts.get(call.wsfunction) + 1);
        const at = Date.parse(call.time);
        if (lastSeen.has(call.wsfunction)) {
          maxGap.set(call.wsfunction, Math.max(maxGap.get(call.wsfunction), at - lastSeen.get(call.wsfunction)));
        }
        lastSeen.set(call.wsfunction, at);
      }
      for (const [name, value] of call.fields ?? []) bytes += Buffer.byteLength(name) + Buffer.byteLength(value);
    }
    const cpu = (now.ticks - previous.ticks) / TICKS_PER_SECOND;
    previous = now;
    if (minute === 2) Object.assign(minute2, { pss, anonymous });
    Object.assign(end, { pss, anonymous });
    console.log(
      [
        pad(minute, 3), pad(now.processes, 6), pad(mib(rss), 7), pad(mib(pss), 7),
        pad(`${mib(Math.min(...pssValues))}-${mib(Math.max(...pssValues))}`, 11), pad(mib(anonymous), 6),
        pad(cpu.toFixed(1), 6),
        pad(now.fds, 6), ...FUNCTIONS.map(([name, short]) => pad(counts.get(name), Math.max(6, short.length))),
        pad((bytes / 1024).toFixed(0), 10),
      ].join(' '),
    );
  }
  console.log(
    `longest gap between calls (ms): ${FUNCTIONS.map(([name, short]) => `${short} ${maxGap.get(name)}`).join(', ')}`,
  );
  // Whole-run CPU seconds of each process of the tree, by name.
  const byName = new Map();
  for (const pid of processTree(host.pid)) {
    const { name, ticks } = processFigures(pid);
    byName.set(name, (byName.get(name) ?? 0) + ticks / TICKS_PER_SECOND);
  }
  console.log(`CPU s by process: ${[...byName].map(([name, s]) => `${name} ${s.toFixed(0)}`).join(', ')}`);
  const growth = (key) => {
    const base = minute2[key] ?? end[key];
    return (((end[key] - base) / base) * 100).toFixed(1);
  };
  console.log(`anonymous memory growth: ${growth('anonymous')} %`);
  console.log(`memory growth: ${growth('pss')} %`);
} finally {
  await stopAll();
}
