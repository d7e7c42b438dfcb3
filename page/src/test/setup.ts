import '@testing-library/jest-dom/vitest';
import type { QorvelHost } from '../host/hostGlobal';

// A stand-in for the host's bridge, in place before any page module loads,
// as the real host does it. Tests replace `invoke` where they need answers.
export const TEST_PLATFORMS = [
  { name: 'Moodle Presencial', url: 'https://presencial.test/moodle/', token: '--' },
  { name: 'Moodle Virtual', url: 'https://virtual.test/moodle/', token: '3f9a1c7e5b2d4860a1f3c5e7b9d2a4c6' },
];

if (typeof window !== 'undefined') {
  const host: QorvelHost = {
    invoke: () => Promise.resolve(null),
    settings: { plataforms: TEST_PLATFORMS },
  };
  window.qorvelHost = host;
}
