// The capture probe (tests/integration/capture/capture_probe.cpp) kept running, answering one
// capture_screen on one backend each time the test asks: the test sets the pace.

import { spawn } from 'node:child_process';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { stopProcess } from './processes.mjs';

const PROBE = path.join(process.env.QORVEL_BUILD_DIR ?? 'build/debug', 'tests/integration/capture/qorvel_capture_probe');

/**
 * Starts the probe for deployment `appId` in `env` (with the probe's options `args`, such as
 * '--all-displays'); stopped after the test `t`.
 */
export function startCaptureProbe(t, env, appId, ...args) {
  const child = spawn(PROBE, ['--app-id', appId, '--each-line', ...args], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  t.after(() => stopProcess(child));
  const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  return {
    /** One capture_screen: {ok, value}. */
    async capture() {
      child.stdin.write('\n');
      const { value, done } = await lines.next();
      if (done) throw new Error('the capture probe ended');
      return JSON.parse(value);
    },
  };
}
