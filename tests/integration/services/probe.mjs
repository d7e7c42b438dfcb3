// Runs the services probe (real services, Linux backends) and talks to it in JSON lines.

import { existsSync } from 'node:fs';
import { built, startProbe as startProgram } from '../../support/build.mjs';

export const PROBE = built('tests/integration/services/qorvel_services_probe');

/**
 * `releaseAfterMs` is how long the keep-awake service keeps the system's hold after a stop
 * (default: the host's own delay).
 * @returns {{call: (command: string, args?: object) => Promise<{ok: boolean, value: unknown}>, stop: () => Promise<void>}}
 */
export function startProbe(env, { releaseAfterMs } = {}) {
  if (!existsSync(PROBE)) throw new Error(`${PROBE} is not built`);
  const args = releaseAfterMs === undefined ? [] : ['--release-after-ms', String(releaseAfterMs)];
  const probe = startProgram(PROBE, args, { env, answerMs: 15000 });
  return {
    call: (command, args) => probe.ask(JSON.stringify({ command, args })),
    stop: () => probe.stop(),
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
