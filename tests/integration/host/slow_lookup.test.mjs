// A slow address lookup holds the command queue, not the window: a keep-awake call issued
// meanwhile is answered only after the lookup, while the UI thread keeps answering.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startHost } from '../../support/host.mjs';
import { startHttpsServer } from '../../support/https-server.mjs';
import { makeTestCa } from '../../support/test-ca.mjs';
import { startXvfb } from '../../support/xvfb.mjs';

const LOOKUP_DELAY_MS = 3000;

let ca;
let server;
let xvfb;
let host;

before(async () => {
  ca = await makeTestCa();
  server = await startHttpsServer({
    key: ca.key,
    cert: ca.cert,
    routes: {
      '/moodle/blocks/qorvel/get_ip.php': { headDelayMs: LOOKUP_DELAY_MS, body: '127.0.0.1\r\n' },
    },
  });
  xvfb = await startXvfb();
  host = await startHost({
    display: xvfb.display,
    env: { QORVEL_TEST_TRUSTED_CERT: ca.certFile },
    deployment: {
      plataforms: [{ name: 'Moodle Virtual', url: `${server.origin}/moodle/`, token: '0123456789abcdef0123456789abcdef' }],
      ip_lookup_url: `${server.origin}/moodle/blocks/qorvel/get_ip.php`,
      app_identifier: 'edu.valdora.ProctoringQorvelTest',
      company_name: 'Valdora',
    },
  });
  await host.waitForLoad('qorvel://app/');
});

after(async () => {
  await host?.kill();
  await server?.stop();
  await xvfb?.stop();
  await ca?.cleanup();
});

test('a service call waits for the running lookup; the window stays responsive', async () => {
  const page = host.eval(`
    const t0 = performance.now();
    const answered = [];
    const lookup = window.qorvelHost.invoke('get_local_ip', {})
      .then((value) => { answered.push('get_local_ip'); return value; });
    await new Promise((resolve) => setTimeout(resolve, 300));
    const hold = window.qorvelHost.invoke('keep_awake_start', { config: { display: true, idle: true, sleep: true } })
      .then(() => null, (error) => error)
      .then(() => { answered.push('keep_awake_start'); });
    const [address] = await Promise.all([lookup, hold]);
    await window.qorvelHost.invoke('keep_awake_stop', {});
    return { address, answered, elapsed: performance.now() - t0 };`, 20000);

  // While the lookup runs, the host's UI thread still answers its own control requests.
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const asked = Date.now();
  await host.windowId();
  const uiAnswerMs = Date.now() - asked;

  const { address, answered, elapsed } = await page;
  assert.equal(address, '127.0.0.1');
  assert.deepEqual(answered, ['get_local_ip', 'keep_awake_start']);
  assert.ok(elapsed >= LOOKUP_DELAY_MS - 100, `lookup took ${elapsed} ms`);
  assert.ok(uiAnswerMs < 1000, `UI thread answered after ${uiAnswerMs} ms`);
});
