// The deployment's platform list as the tests' stand-in host gives it.
export const TEST_PLATFORMS = [
  { name: 'Moodle Presencial', url: 'https://presencial.test/moodle/', token: '--' },
  { name: 'Moodle Virtual', url: 'https://virtual.test/moodle/', token: '3f9a1c7e5b2d4860a1f3c5e7b9d2a4c6' },
];
