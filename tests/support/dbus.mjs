// A private D-Bus session bus, owned by the test (stopped by pid).

import { spawn } from 'node:child_process';
import { stopProcess, withTimeout } from './processes.mjs';

/** @returns {Promise<{address: string, pid: number, stop: () => Promise<void>}>} */
export async function startSessionBus() {
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const address = await withTimeout(
    new Promise((resolve, reject) => {
      let text = '';
      daemon.stdout.on('data', (chunk) => {
        text += chunk;
        if (text.includes('\n')) resolve(text.trim());
      });
      daemon.on('exit', (code) => reject(new Error(`dbus-daemon exited (${code})`)));
      daemon.on('error', reject);
    }),
    10000,
    'dbus-daemon address',
  ).catch(async (error) => {
    await stopProcess(daemon);
    throw error;
  });
  return { address, pid: daemon.pid, stop: () => stopProcess(daemon) };
}
