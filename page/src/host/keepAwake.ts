import { keep_awake_start, keep_awake_stop, KEEP_AWAKE_ALL } from './hostBridge';

// Every step of the monitoring holds the machine awake (display, idle and sleep) while it
// works. A hold the host cannot take changes nothing for the step, so failures are dropped.

export function holdAwake(): void {
  keep_awake_start(KEEP_AWAKE_ALL).catch(() => undefined);
}

export function releaseAwake(): void {
  keep_awake_stop().catch(() => undefined);
}
