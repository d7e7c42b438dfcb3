// Runs the services probe (real services, Linux backends) and talks to it in JSON lines.

import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { stopProcess, withTimeout } from '../../support/processes.mjs';

export const PROBE = join(
  process.env.QORVEL_BUILD_DIR ?? 'build/debug',
  'tests/integration/services/qorvel_services_probe',
);

/**
 * `releaseAfterMs` is how long the keep-awake service keeps the system's hold after a stop
 * (default: the host's own delay).
 * @returns {{call: (command: string, args?: object) => Promise<{ok: boolean, value: unknown}>, stop: () => Promise<void>}}
 */
export function startProbe(env, { releaseAfterMs } = {}) {
  if (!existsSync(PROBE)) throw new Error(`${PROBE} is not built`);
  const args = releaseAfterMs === undefined ? [] : ['--release-after-ms', String(releaseAfterMs)];
  const child = spawn(PROBE, args, { stdio: ['pipe', 'pipe', 'inherit'], env });
  const waiting = [];
  createInterface({ input: child.stdout }).on('line', (line) => waiting.shift()?.(JSON.parse(line)));
  return {
    call(command, args) {
      const answer = new Promise((resolve) => waiting.push(resolve));
      child.stdin.write(`${JSON.stringify({ command, args })}\n`);
      return withTimeout(answer, 15000, `probe ${command}`);
    },
    async stop() {
      child.stdin.end();
      await stopProcess(child);
    },
  };
}

// The environment with the session and system buses at `address` (or at nothing).
export function busEnv(address, extra = {}) {
  const env = { ...process.env, ...extra };
  env.DBUS_SESSION_BUS_ADDRESS = address ?? 'unix:path=/nonexistent/bus';
  env.DBUS_SYSTEM_BUS_ADDRESS = address ?? 'unix:path=/nonexistent/bus';
  if (!('DISPLAY' in extra)) delete env.DISPLAY;
  return env;
}
