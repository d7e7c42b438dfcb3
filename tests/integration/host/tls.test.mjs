// The extra trusted certificate: the web view accepts exactly that certificate on
// loopback HTTPS servers and keeps refusing any other untrusted one.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { sessionForSuite, startHostSession } from '../../support/host-session.mjs';

const ROUTES = {
  '/answer.json': { headers: { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*' }, body: '{"answer":42}' },
};

describe('trusted certificate', () => {
  const session = sessionForSuite(() =>
    startHostSession({
      servers: { trusted: { tls: 'trusted', routes: ROUTES }, untrusted: { tls: 'untrusted', routes: ROUTES } },
    }),
  );

  test('lets the page reach the server with that certificate, by name or address, and no other', async () => {
    const { host, servers: { trusted, untrusted } } = session;
    const fetchFrom = (origin) => `
      try { return (await (await fetch(${JSON.stringify(`${origin}/answer.json`)})).json()).answer; }
      catch (e) { return e.name; }`;
    const byName = trusted.origin.replace('127.0.0.1', 'localhost');
    assert.equal(await host.eval(fetchFrom(trusted.origin)), 42);
    assert.equal(await host.eval(fetchFrom(byName)), 42);
    assert.equal(await host.eval(fetchFrom(untrusted.origin)), 'TypeError');
  });
});
