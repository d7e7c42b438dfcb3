import './hostGlobal';

export interface KeepAwakeConfig {
  display: boolean;
  idle: boolean;
  sleep: boolean;
}

export const KEEP_AWAKE_ALL: KeepAwakeConfig = Object.freeze({ display: true, idle: true, sleep: true });

// The bridge's promise goes back untouched: it rejects with the bare error
// text, and each caller decides what a failure means.
export function call_host(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
  return window.qorvelHost.invoke(command, args);
}

export function keep_awake_start(config: KeepAwakeConfig): Promise<unknown> {
  return call_host('keep_awake_start', { config });
}

export function keep_awake_stop(): Promise<unknown> {
  return call_host('keep_awake_stop');
}
