import '@testing-library/jest-dom/vitest';
import type { QorvelHost } from '../host/hostGlobal';
import { TEST_PLATFORMS } from './platforms';

// A stand-in for the host's bridge, in place before any page module loads,
// as the real host does it. Tests replace `invoke` where they need answers.
if (typeof window !== 'undefined') {
  const host: QorvelHost = {
    invoke: () => Promise.resolve(null),
    settings: { plataforms: TEST_PLATFORMS },
  };
  window.qorvelHost = host;
}
