// The extra trusted certificate: the web view accepts exactly that certificate on
// loopback HTTPS servers and keeps refusing any other untrusted one.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startHost } from '../../support/host.mjs';
import { startHttpsServer } from '../../support/https-server.mjs';
import { makeTestCa } from '../../support/test-ca.mjs';
import { startXvfb } from '../../support/xvfb.mjs';

const ROUTES = {
  '/answer.json': { headers: { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*' }, body: '{"answer":42}' },
};

describe('trusted certificate', () => {
  let xvfb;
  let trustedCa;
  let otherCa;
  let trusted;
  let untrusted;
  let host;

  before(async () => {
    [trustedCa, otherCa] = await Promise.all([makeTestCa(), makeTestCa()]);
    trusted = await startHttpsServer({ key: trustedCa.key, cert: trustedCa.cert, routes: ROUTES });
    untrusted = await startHttpsServer({ key: otherCa.key, cert: otherCa.cert, routes: ROUTES });
    xvfb = await startXvfb();
    host = await startHost({ display: xvfb.display, env: { QORVEL_TEST_TRUSTED_CERT: trustedCa.certFile } });
    await host.waitForLoad('qorvel://app/');
  });

  after(async () => {
    await host?.kill();
    await trusted?.stop();
    await untrusted?.stop();
    await xvfb?.stop();
    await trustedCa?.cleanup();
    await otherCa?.cleanup();
  });

  test('lets the page reach the server with that certificate, by name or address, and no other', async () => {
    const fetchFrom = (origin) => `
      try { return (await (await fetch(${JSON.stringify(`${origin}/answer.json`)})).json()).answer; }
      catch (e) { return e.name; }`;
    const byName = trusted.origin.replace('127.0.0.1', 'localhost');
    assert.equal(await host.eval(fetchFrom(trusted.origin)), 42);
    assert.equal(await host.eval(fetchFrom(byName)), 42);
    assert.equal(await host.eval(fetchFrom(untrusted.origin)), 'TypeError');
  });
});
