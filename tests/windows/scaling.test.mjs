// The real program under wine with the stand-in WebView2 runtime (standin-program.mjs) at
// 150 % scaling (144 DPI, the prefix's LogPixels): the window's inner size, and the web view
// filling it, are 1000 × 600 logical pixels scaled to 1500 × 900.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { test } from 'node:test';
import { promisify } from 'node:util';

import { startProgram } from './standin-program.mjs';
import { wineEnv } from './wine.mjs';

const run = promisify(execFile);
const DESKTOP = 'HKCU\\Control Panel\\Desktop';

// The prefix's DPI; removed again after the test, as the prefix serves the whole run.
async function setLogPixels(dpi) {
  const args = dpi === undefined
    ? ['reg', 'delete', DESKTOP, '/v', 'LogPixels', '/f']
    : ['reg', 'add', DESKTOP, '/v', 'LogPixels', '/t', 'REG_DWORD', '/d', String(dpi), '/f'];
  await run('wine', args, { env: wineEnv() });
  await run('wineserver', ['-w'], { env: wineEnv() });
}

test('at 150 %: a 1500 × 900 client area, the web view filling it', async (t) => {
  await setLogPixels(144);
  let program;
  t.after(async () => {
    await program?.stop(); // first: the reset waits for the prefix's programs to end
    await setLogPixels(undefined);
  });
  // A screen that holds the scaled window: a smaller one would clamp it.
  program = await startProgram({ screen: { width: 1920, height: 1200 } });
  await program.ready();
  const { controller, window } = await program.send({ do: 'state' });
  assert.deepEqual(window.client, [0, 0, 1500, 900]);
  assert.deepEqual(controller.bounds, [0, 0, 1500, 900]);
});
