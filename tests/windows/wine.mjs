// Runs the Windows test programs under wine, in the prefix the test run made
// (WINEPREFIX, set by CTest), and ends the prefix's wine server after a test so that the
// next one starts with its own environment (display, PATH).

import { execFile, spawn } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';
import { buildDir, runProbe, startProbe } from '../support/build.mjs';

const run = promisify(execFile);
/** The Windows build these suites run. */
export const windowsBuild = buildDir('windows');

export const exePath = (name) => path.join(windowsBuild, 'tests/windows', `${name}.exe`);

// Loopback only: no proxy from the environment may take part.
export function wineEnv(extra = {}) {
  const env = Object.fromEntries(
    Object.entries(process.env).filter(([k]) => !/_proxy$/i.test(k) && k.toLowerCase() !== 'all_proxy'),
  );
  return { ...env, WINEDEBUG: '-all', ...extra };
}

/** Runs `name`.exe once; resolves with its stdout. */
export async function runExe(name, args = [], { env = {}, timeout = 120_000 } = {}) {
  const { stdout } = await run('wine', [exePath(name), ...args], {
    env: wineEnv(env),
    timeout,
    maxBuffer: 256 * 1024 * 1024,
  });
  return stdout;
}

/** Runs the probe `name`.exe once (build.mjs's runProbe); resolves with its answers. */
export function runExeProbe(name, args = [], { env = {}, timeout } = {}) {
  return runProbe('wine', [exePath(name), ...args], { env: wineEnv(env), timeout });
}

/** Starts the probe `name`.exe, answering a value for each line written to it (build.mjs's startProbe). */
export function startExeProbe(name, args = [], { env = {} } = {}) {
  return startProbe('wine', [exePath(name), ...args], { env: wineEnv(env) });
}

/**
 * Starts the prefix's wine server and keeps it running until stopWine(), so that the
 * programs of one test file do not each pay for its start. wine's own services are started
 * here too, with no pipe of ours: they outlive the program that starts them, and a pipe they
 * inherited would keep a probe's output open.
 */
export async function keepWine(env = {}) {
  const server = spawn('wineserver', ['-p', '-f'], { env: wineEnv(env), stdio: 'ignore' });
  await new Promise((resolve, reject) => {
    const first = spawn('wine', ['cmd', '/c', 'exit'], { env: wineEnv(env), stdio: 'ignore' });
    first.on('exit', resolve);
    first.on('error', reject);
  });
  return server;
}

/** Ends every process of this test run's prefix (its wine server's own shutdown). */
export async function stopWine(env = {}) {
  await run('wineserver', ['-k'], { env: wineEnv(env) }).catch(() => {});
  await run('wineserver', ['-w'], { env: wineEnv(env) }).catch(() => {});
}
