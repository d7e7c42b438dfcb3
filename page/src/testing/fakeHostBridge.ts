import { vi } from 'vitest';
import { events } from './callLog';

/**
 * The host bridge as the tests see it: call_host is a mock each test
 * programs; the keep-awake calls are logged and always fail, since a failed
 * hold must change nothing.
 */
export function fakeHostBridge() {
  return {
    KEEP_AWAKE_ALL: Object.freeze({ display: true, idle: true, sleep: true }),
    call_host: vi.fn<(command: string, args?: Record<string, unknown>) => Promise<unknown>>(),
    keep_awake_start: vi.fn((hold: unknown) => {
      events.push(`start ${JSON.stringify(hold)}`);
      return Promise.reject('keep-awake hold refused');
    }),
    keep_awake_stop: vi.fn(() => {
      events.push('stop');
      return Promise.reject('no keep-awake hold');
    }),
  };
}
