// The measurements behind bench/footprint.sh. Prints a table by process for each window state
// and, last, one line:
//   footprint: C CPU-s/min shown, H CPU-s/min minimized, P MiB PSS, S ms start-up
// P is the mean PSS of the whole tree over the shown minute.
// QORVEL_FOOTPRINT_DEVICES picks the camera and microphone: "mock" (the web view's mock
// devices, drawn in software by the web process; the default) or "gstreamer" (the test
// plugin's test sources, which cost about what a real device's driver hands over).

import { startSessionBus } from '../tests/support/dbus.mjs';
import { startHost } from '../tests/support/host.mjs';
import { startHostSession } from '../tests/support/host-session.mjs';
import { processFigures, processTree } from '../tests/support/processes.mjs';
import {
  allTrue, BACKGROUND, CODES, DEVICES, formLogin, logIn, loginFormShown, SCREEN, sleep, startStudentSession, waitForHeartbeat,
} from '../tests/support/student-session.mjs';
import { startXvfb } from '../tests/support/xvfb.mjs';

const STARTS = Number(process.env.QORVEL_FOOTPRINT_STARTS ?? 5);
const WARM_UP_MS = Number(process.env.QORVEL_FOOTPRINT_WARM_UP_MS ?? 20000);
const MINUTE_MS = Number(process.env.QORVEL_FOOTPRINT_MINUTE_MS ?? 60000);
const DEVICES_USED = process.env.QORVEL_FOOTPRINT_DEVICES || 'mock';
if (!DEVICES.includes(DEVICES_USED)) {
  throw new Error(`QORVEL_FOOTPRINT_DEVICES: one of ${DEVICES.join(', ')}, not ${DEVICES_USED}`);
}
const DEVICE_NAMES = { mock: "the web view's mock devices", gstreamer: "the test plugin's (GStreamer test sources)" };
const SAMPLE_EVERY_MS = 5000;

// The desktop the monitoring runs on (start-up is always timed under Xvfb). Each says how the
// student logs in and how the window is put out of sight for the second minute.
const DESKTOPS = {
  x11: {
    start: () => startStudentSession({ devices: DEVICES_USED }),
    logIn: (session) => logIn(session, CODES.allOn),
    async putAway({ host, input }) {
      await input.x11('xdotool', 'windowminimize', String(await host.windowId()));
      return 'minimized';
    },
  },
  // A headless sway session, as most students' Linux desktops are Wayland ones. Sway has no
  // minimizing; a window left on another workspace is out of sight all the same.
  wayland: {
    start: () =>
      startHostSession({
        wayland: { ...SCREEN, background: BACKGROUND },
        inhibit: ['screensaver', 'login1'],
        lms: true,
        env: { QORVEL_TEST_DEVICES: DEVICES_USED },
        afterHost: loginFormShown,
      }),
    logIn: ({ host }) => formLogin(host, CODES.allOn),
    async putAway({ wayland }) {
      await wayland.swaymsg('workspace', '2');
      return 'on another workspace';
    },
  },
};
const DESKTOP = process.env.QORVEL_FOOTPRINT_DESKTOP ?? 'x11';
if (!DESKTOPS[DESKTOP]) throw new Error(`unknown desktop ${DESKTOP} (x11 or wayland)`);
const TICKS_PER_SECOND = 100; // USER_HZ on Linux

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// Per process of the tree: its name, CPU ticks (own and reaped children's), PSS and anonymous
// memory in KiB.
function sampleTree(rootPid) {
  const processes = new Map();
  for (const pid of processTree(rootPid)) {
    const { name, ticks, childTicks, pss, anonymous } = processFigures(pid);
    if (name) processes.set(pid, { name, ticks: ticks + childTicks, pss, anonymous });
  }
  return processes;
}

// CPU seconds per minute and mean PSS and anonymous memory of each process over `ms`, sampled
// every 5 s.
async function measureWindow(rootPid, ms) {
  const first = sampleTree(rootPid);
  const pssSums = new Map();
  const anonymousSums = new Map();
  let samples = 0;
  let last = first;
  const started = Date.now();
  for (let at = SAMPLE_EVERY_MS; at <= ms; at += SAMPLE_EVERY_MS) {
    await sleep(Math.max(0, started + at - Date.now()));
    last = sampleTree(rootPid);
    samples += 1;
    for (const [pid, p] of last) {
      pssSums.set(pid, (pssSums.get(pid) ?? 0) + p.pss);
      anonymousSums.set(pid, (anonymousSums.get(pid) ?? 0) + p.anonymous);
    }
  }
  const perMinute = 60000 / ms;
  const rows = [...last].map(([pid, p]) => ({
    pid,
    name: p.name,
    cpu: ((p.ticks - (first.get(pid)?.ticks ?? 0)) / TICKS_PER_SECOND) * perMinute,
    pss: (pssSums.get(pid) ?? 0) / samples / 1024,
    anonymous: (anonymousSums.get(pid) ?? 0) / samples / 1024,
  }));
  return {
    rows,
    cpu: rows.reduce((sum, r) => sum + r.cpu, 0),
    pss: rows.reduce((sum, r) => sum + r.pss, 0),
    anonymous: rows.reduce((sum, r) => sum + r.anonymous, 0),
  };
}

function printTable(title, result) {
  console.log(`\n${title}`);
  const line = (name, pid, r) =>
    `${name.padEnd(24)} ${pid.padStart(7)} ${r.cpu.toFixed(1).padStart(10)} ${r.pss.toFixed(0).padStart(8)} ${r.anonymous.toFixed(0).padStart(9)}`;
  console.log(`${'process'.padEnd(24)} ${'pid'.padStart(7)} ${'CPU-s/min'.padStart(10)} ${'PSS MiB'.padStart(8)} ${'anon MiB'.padStart(9)}`);
  for (const r of result.rows) console.log(line(r.name, String(r.pid), r));
  console.log(line('whole tree', '', result));
}

// Process start to the page's load event, a fresh process each time.
async function startUpMs() {
  const xvfb = await startXvfb({ width: 1280, height: 800 });
  const bus = await startSessionBus();
  const times = [];
  try {
    for (let i = 0; i < STARTS; i += 1) {
      const started = performance.now();
      const host = await startHost({
        display: xvfb.display,
        busAddress: bus.address,
        env: { QORVEL_TEST_DEVICES: DEVICES_USED },
      });
      try {
        await host.waitForLoad('qorvel://app/');
        times.push(performance.now() - started);
      } finally {
        await host.kill();
      }
    }
  } finally {
    await bus.stop();
    await xvfb.stop();
  }
  console.log(`start-up, process start to load event (ms): ${times.map((t) => t.toFixed(0)).join(', ')}`);
  return times.length ? median(times) : NaN;
}

console.log(`camera and microphone: ${DEVICES_USED}, ${DEVICE_NAMES[DEVICES_USED]}`);
const startUp = await startUpMs();

const desktop = DESKTOPS[DESKTOP];
const session = await desktop.start();
process.on('SIGINT', () => void session.stop().then(() => process.exit(130)));
try {
  const { host, mock } = session;
  await desktop.logIn(session);
  await waitForHeartbeat(mock, allTrue, 'every monitor working', { ms: 30000 });
  await sleep(WARM_UP_MS);
  const shown = await measureWindow(host.pid, MINUTE_MS);
  printTable(`${DESKTOP}: window shown, all four monitors on (${DEVICES_USED} camera and microphone)`, shown);

  const outOfSight = await desktop.putAway(session);
  await mock.reset();
  await sleep(WARM_UP_MS);
  const hidden = await measureWindow(host.pid, MINUTE_MS);
  printTable(
    `${DESKTOP}: window ${outOfSight} (page ${await host.eval('return document.visibilityState')}, ${DEVICES_USED} camera and microphone)`,
    hidden,
  );
  const uploads = (await mock.calls()).filter((c) => c.wsfunction).map((c) => c.wsfunction);
  const count = (name) => uploads.filter((n) => n === name).length;
  console.log(
    `calls while out of sight: ${['qorvel_webcam', 'qorvel_audio', 'qorvel_screens', 'qorvel_ip'].map((n) => `${n} ${count(n)}`).join(', ')}`,
  );

  console.log(
    `footprint: ${shown.cpu.toFixed(1)} CPU-s/min shown, ${hidden.cpu.toFixed(1)} CPU-s/min minimized, ` +
      `${shown.pss.toFixed(0)} MiB PSS, ${startUp.toFixed(0)} ms start-up`,
  );
} finally {
  await session.stop();
}
