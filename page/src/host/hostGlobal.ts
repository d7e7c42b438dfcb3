import type { Platform } from '../settings/pageSettings';

// The host injects this object at document start of every top-frame load;
// `settings` is present only on the host's own origin.
export interface QorvelHost {
  invoke(command: string, args: object): Promise<unknown>;
  settings?: { plataforms?: Platform[] };
}

declare global {
  interface Window {
    qorvelHost: QorvelHost;
  }
}
