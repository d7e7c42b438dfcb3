// The capture probe (tests/integration/capture/capture_probe.cpp): capture_screen on the backend
// the session calls for, answered as {ok, value}.

import { built, runProbe, startProbe } from './build.mjs';

export const CAPTURE_PROBE = built('tests/integration/capture/qorvel_capture_probe');

/** Runs the probe once in `env` with `args`; resolves with its answers. */
export const runCaptureProbe = (env, ...args) => runProbe(CAPTURE_PROBE, args, { env });

/**
 * Keeps the probe running for deployment `appId` in `env` (with the probe's options `args`, such
 * as '--all-displays'), answering one capture_screen on one backend each time the test asks (the
 * test sets the pace); stopped after the test `t`.
 */
export function startCaptureProbe(t, env, appId, ...args) {
  const probe = startProbe(CAPTURE_PROBE, ['--app-id', appId, '--each-line', ...args], { env });
  t.after(() => probe.stop());
  return { capture: () => probe.ask() };
}
