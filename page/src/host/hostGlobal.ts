// The host injects this object at document start of every top-frame load;
// `settings` is present only on the host's own origin. The platform list is the deployment's
// as the host wrote it: the page settings read it (settings/pageSettings.ts).
export interface QorvelHost {
  invoke(command: string, args: object): Promise<unknown>;
  settings?: { plataforms?: unknown };
}

declare global {
  interface Window {
    qorvelHost: QorvelHost;
  }
}
