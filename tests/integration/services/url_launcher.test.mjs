// open_external_url with the real GIO launcher and the desktop's handler lookup, against a
// recording handler installed for the test.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installFakeUrlHandler } from '../../support/fake-url-handler.mjs';
import { busEnv, startProbe } from './probe.mjs';

const LINGER_SECONDS = 3;

test('open_external_url hands allowed addresses to the default handler', async (t) => {
  const handler = await installFakeUrlHandler({ schemes: ['https', 'mailto'], lingerSeconds: LINGER_SECONDS });
  const probe = startProbe(busEnv(undefined, handler.env));
  t.after(async () => {
    await probe.stop();
    await handler.waitForFinished();
    await handler.remove();
  });

  const cases = [
    { url: 'https://campus.example/moodle/?a=1&b=2', opens: true },
    { url: 'mailto:alumno@example.test?subject=Hola%20mundo', opens: true },
    // Passed as one argument, never through a shell.
    { url: "https://campus.example/a;b'c$(touch x)`id`", opens: true },
    { url: 'file:///etc/passwd', error: 'Not allowed to open url file:///etc/passwd' },
    { url: 'ftp://campus.example/', error: 'Not allowed to open url ftp://campus.example/' },
  ];
  const expectedOpened = [];
  for (const c of cases) {
    const started = Date.now();
    const answer = await probe.call('open_external_url', { url: c.url });
    if (c.opens) {
      assert.deepEqual(answer, { ok: true, value: null }, c.url);
      expectedOpened.push(c.url);
      assert.deepEqual(await handler.waitForOpened(expectedOpened.length), expectedOpened);
      // The answer came without waiting for the handler, which is still running.
      assert.ok(Date.now() - started < LINGER_SECONDS * 1000, `${c.url} waited for the handler`);
      assert.equal((await handler.finished()).includes(c.url), false);
    } else {
      assert.deepEqual(answer, { ok: false, value: c.error });
    }
  }
  assert.deepEqual(await handler.opened(), expectedOpened);
});

test('an allowed scheme without a handler answers the system error text', async (t) => {
  const handler = await installFakeUrlHandler({ schemes: ['https'] });
  const probe = startProbe(busEnv(undefined, handler.env));
  t.after(async () => {
    await probe.stop();
    await handler.remove();
  });
  const answer = await probe.call('open_external_url', { url: 'tel:+34600000000' });
  assert.equal(answer.ok, false);
  // GIO's own text, e.g. "Operation not supported".
  assert.equal(typeof answer.value, 'string');
  assert.notEqual(answer.value, '');
  assert.doesNotMatch(answer.value, /^Not allowed/);
  assert.deepEqual(await handler.opened(), []);
});
