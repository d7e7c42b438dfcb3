// The client's window as the compositor itself shows it, sampled while the production program
// monitors against the mock LMS (window-frames.sh): counts the frames where the window is half
// drawn (blank apart from a repainted card). Frames kept in artifacts/window-frames/<desktop>/.

import { execFile, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { sourceDir } from '../tests/support/build.mjs';
import { startSessionBus } from '../tests/support/dbus.mjs';
import { DEMO_QUIZZES, startMockLms } from '../tests/support/mock-lms.mjs';
import { stopProcess } from '../tests/support/processes.mjs';
import { startRealDesktop } from '../tests/support/real-desktop.mjs';
import { BACKGROUND, CODES, serviceCalls, sleep, waitFor } from '../tests/support/student-session.mjs';
import { startWaylandSession } from '../tests/support/wayland-session.mjs';
import { startXvfb } from '../tests/support/xvfb.mjs';

const run = promisify(execFile);
const [desktop, seconds, variant = 'plain'] = [process.argv[2], Number(process.argv[3] ?? 110), process.argv[4]];
const build = process.env.QORVEL_BUILD_DIR;
const DEMO_PORT = 8443; // deploy/demo.json
const TITLE = 'Proctoring Valdora';
const hex = BACKGROUND.map((v) => v.toString(16).padStart(2, '0')).join('');
const frames = path.join(sourceDir, 'artifacts', 'window-frames', `${desktop}-${variant}`);
rmSync(frames, { recursive: true, force: true });
mkdirSync(frames, { recursive: true });

const stops = [];
const screenCalls = async (mock) => (await serviceCalls(mock)).filter((c) => c.wsfunction === 'qorvel_screens').length;

// The desktop, with what the program and the sampler need from it: env, login keys, and
// the sampler's arguments.
async function startDesktop() {
  if (desktop === 'gnome') {
    const session = await startRealDesktop({ desktop: 'gnome', background: BACKGROUND });
    stops.push(() => session.stop());
    return {
      env: session.env,
      keys: (...names) => session.keys(...names),
      type: (text) => session.type(text),
      answerShare: () => session.answerScreenCast('Share', 90),
      // The window menu's keyboard move: Alt+F7, arrows, Enter.
      move: () => session.keys('alt+F7', ...Array(12).fill('Left'), ...Array(8).fill('Down'), 'Return'),
      picture: (file) => session.screenshot(file),
      initial: 'M', // the shell's key helper adds Shift itself
      sampler: ['gnome', '--top', '40'],
      session,
    };
  }
  if (desktop === 'sway') {
    const session = await startWaylandSession();
    stops.push(() => session.stop());
    await session.swaymsg('output', 'HEADLESS-1', 'bg', `#${hex}`, 'solid_color');
    // Each run of wtype is a new virtual keyboard, whose first key can be lost: a Shift first.
    const wtype = (...args) => run('wtype', ['-s', '300', '-k', 'Shift_L', ...args], { env: session.env });
    return {
      env: session.env,
      keys: async (...names) => {
        for (const name of names) await wtype('-k', name);
      },
      type: (text) => wtype('-d', '40', text),
      move: () => session.swaymsg(`[title="${TITLE}"]`, 'move', 'position', '120', '90'),
      picture: (file) => run('grim', [file], { env: session.env }),
      sampler: ['sway'],
      session,
    };
  }
  if (desktop === 'x11') {
    const screen = await startXvfb({ width: 1280, height: 800, wm: 'openbox' });
    stops.push(() => screen.stop());
    const bus = await startSessionBus();
    stops.push(() => bus.stop());
    const env = { ...process.env, DISPLAY: screen.display, DBUS_SESSION_BUS_ADDRESS: bus.address };
    delete env.WAYLAND_DISPLAY;
    await run('xsetroot', ['-solid', `#${hex}`], { env });
    const xdotool = (...args) => run('xdotool', args, { env });
    const clientWindow = async () => (await xdotool('search', '--sync', '--name', `^${TITLE}$`)).stdout.trim().split('\n')[0];
    return {
      env,
      keys: async (...names) => xdotool('key', '--delay', '150', ...names),
      type: async (text) => xdotool('type', '--delay', '40', text),
      focus: async () => xdotool('windowactivate', '--sync', await clientWindow()),
      move: async () => xdotool('windowmove', '--sync', await clientWindow(), '60', '40'),
      picture: (file) => run('import', ['-window', 'root', file], { env }),
      sampler: ['x11', '--display', screen.display, '--rate', '15'],
    };
  }
  throw new Error(`desktop: gnome, sway or x11, not ${desktop}`);
}

// The production program for the demo deployment, with profile folders of its own.
function startClient(env) {
  const home = mkdtempSync(path.join(tmpdir(), 'qorvel-frames-'));
  const folders = Object.fromEntries(['data', 'cache', 'config', 'state'].map((name) => [`XDG_${name.toUpperCase()}_HOME`, path.join(home, name)]));
  const client = spawn(path.join(build, 'src', 'proctoring_qorvel'), [], {
    env: { ...env, ...(desktop === 'gnome' ? {} : folders) },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let log = '';
  client.stderr.on('data', (chunk) => {
    log = (log + chunk).slice(-4000);
  });
  stops.push(async () => {
    await stopProcess(client);
    rmSync(home, { recursive: true, force: true });
  });
  return { client, log: () => log };
}

// Keyboard only: Tab to the platform choice, take "Moodle Virtual" by typing its initial twice
// (the first "M" is "Moodle Presencial"), Tab past the platform's link to the code field, type
// it, Enter.
async function logIn(parts) {
  await parts.focus?.();
  // One key at a time, with time between: a busy machine loses keys sent in a burst.
  for (const step of [['Tab'], [parts.initial ?? 'm'], [parts.initial ?? 'm'], ['Tab'], ['Tab']]) {
    await parts.keys(...step);
    await sleep(800);
  }
  await parts.type(CODES.allOn);
  await sleep(800);
  await parts.keys('Return');
}

// What else happens on the desktop before the sampling starts.
const VARIANTS = {
  plain: async () => {},
  // Another program's window over part of the client's, which loses the focus to it.
  covered: async (parts) => {
    const cover = spawn('/usr/bin/python3', ['-B', path.join(sourceDir, 'bench', 'cover_window.py')], { env: parts.env, stdio: 'ignore' });
    stops.push(() => stopProcess(cover));
    await sleep(3000);
  },
  // The client's window moved by the desktop (by keyboard on GNOME).
  moved: async (parts) => {
    await parts.move();
    await sleep(1000);
  },
};

if (!VARIANTS[variant]) throw new Error(`variant: ${Object.keys(VARIANTS).join(', ')}, not ${variant}`);

let result;
let parts;
try {
  parts = await startDesktop();
  const mock = await startMockLms({ config: DEMO_QUIZZES, certDir: path.join(build, 'cert'), port: DEMO_PORT });
  stops.push(() => mock.stop());
  const client = startClient(parts.env);
  await sleep(12000); // the page draws its form (slowly on a busy machine)
  const dialog = parts.answerShare?.();
  await logIn(parts);
  if (dialog && (await dialog).pressed !== 'Share') throw new Error('the screen-sharing dialog was not answered');
  await waitFor(async () => (await screenCalls(mock)) > 0, `a first screenshot (client: ${client.log()})`, 60000);
  await VARIANTS[variant](parts);
  const before = await screenCalls(mock);
  const [name, ...options] = parts.sampler;
  const { stdout } = await run('/usr/bin/python3', ['-B', path.join(sourceDir, 'bench', 'window_frames.py'), name, String(seconds), frames,
    '--background', hex, ...options, ...(process.env.QORVEL_FRAMES_KEEP_ALL ? ['--keep-all'] : [])], { env: parts.env, timeout: (seconds + 60) * 1000, maxBuffer: 16 * 1024 * 1024 });
  result = JSON.parse(stdout.trim().split('\n').at(-1));
  result.updates = (await screenCalls(mock)) - before;
  writeFileSync(path.join(frames, 'client.log'), client.log());
  writeFileSync(path.join(frames, 'calls.json'), JSON.stringify((await serviceCalls(mock)).map(({ seq, time, wsfunction }) => ({ seq, time, wsfunction }))));
} catch (error) {
  // What the desktop showed when it went wrong.
  await parts?.picture(path.join(frames, 'failure.png')).catch(() => {});
  throw error;
} finally {
  while (stops.length) await stops.pop()().catch((error) => console.error(`stopping: ${error.message}`));
}

for (const { frame, unchanged } of result.half_drawn) console.log(`half-drawn: ${frame} (${(unchanged * 100).toFixed(1)} % unchanged)`);
for (const { frame, unchanged } of result.odd) console.log(`partly changed: ${frame} (${(unchanged * 100).toFixed(1)} % unchanged)`);
for (const { frame } of result.desktop_changed) console.log(`whole output changed (not the window alone): ${frame}`);
const { box } = result;
console.log(`window area ${box.right - box.left}x${box.bottom - box.top} at ${box.left},${box.top}; ${result.distinct} distinct frames; lowest unchanged share ${(result.lowest * 100).toFixed(1)} %`);
console.log(`window frames on ${desktop} (${variant}): ${result.frames} sampled in ${result.seconds} s (${(result.frames / result.seconds).toFixed(1)} a second) over ${result.updates} screen-card updates, ${result.half_drawn.length} half-drawn`);
