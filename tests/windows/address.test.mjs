// get_local_ip through WinHTTP under wine, against a real HTTPS server on loopback whose
// certificate comes from a test CA made for this run. wine's WinHTTP checks certificate
// names for host names only, so the server is addressed as localhost.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { addressRoutes, DECODED_ANSWERS, timeBoundCases } from '../support/address-answers.mjs';
import { startHttpsServer } from '../support/https-server.mjs';
import { makeTestCa } from '../support/test-ca.mjs';
import { stopProcess } from '../support/processes.mjs';
import { keepWine, runExeProbe, stopWine } from './wine.mjs';

let ca;
let server;
let wineServer;

const url = (route) => `https://localhost:${server.port}${route}`;

async function lookup(address, { trust = true, headMs, bodyMs } = {}) {
  const args = [address, trust ? ca.caCertFile : '-'];
  if (headMs !== undefined) args.push(String(headMs), String(bodyMs));
  const [answer] = await runExeProbe('address_probe', args, { timeout: 60_000 });
  assert.equal(answer.ok, true, 'get_local_ip never fails');
  return answer;
}

before(async () => {
  wineServer = await keepWine();
  ca = await makeTestCa();
  const routes = {
    ...addressRoutes(),
    '/to-http': (req, res) => {
      res.writeHead(302, { Location: `http://localhost:${server.port}/crlf` });
      res.end('moved');
    },
    '/huge': { body: `10.0.0.1${' '.repeat(5 * 1024)}` }, // past the lookup's 4 KiB
  };
  server = await startHttpsServer({ key: ca.key, cert: ca.cert, routes });
});

after(async () => {
  await server?.stop();
  await ca?.cleanup();
  await stopWine();
  await stopProcess(wineServer);
});

describe('answers the trimmed, decoded body of any response', () => {
  for (const [name, route, expected] of DECODED_ANSWERS) {
    test(name, async () => {
      assert.equal((await lookup(url(route))).value, expected);
    });
  }

  test('a plain GET with Accept */* and nothing of its own', async () => {
    const seen = server.requests.length;
    await lookup(url('/crlf'));
    const [request] = server.requests.slice(seen);
    assert.equal(request.method, 'GET');
    assert.equal(request.headers.accept, '*/*');
    for (const h of ['cookie', 'authorization', 'content-type', 'content-length']) {
      assert.equal(request.headers[h], undefined, h);
    }
  });
});

describe('answers null when no response can be read', () => {
  const cases = [
    ['more than 10 redirects', '/hop/11'],
    ['a redirect to a plain http address', '/to-http'],
    ['a body far larger than an address', '/huge'],
  ];
  for (const [name, route] of cases) {
    test(name, async () => {
      assert.equal((await lookup(url(route))).value, null);
    });
  }

  test('certificate not trusted', async () => {
    assert.equal((await lookup(url('/crlf'), { trust: false })).value, null);
  });

  test('server not reachable', async () => {
    const { port } = server;
    await server.stop();
    try {
      assert.equal((await lookup(`https://localhost:${port}/crlf`)).value, null);
    } finally {
      server = await startHttpsServer({ key: ca.key, cert: ca.cert, routes: server.routes });
    }
  });
});

describe('time bounds', () => {
  // Short bounds stand in for the 30-second ones; each case shows which bound applied.
  const cases = timeBoundCases({ bound: 1500, long: 6000, slow: 2500 });
  for (const [i, c] of cases.entries()) {
    test(c.name, async () => {
      const route = `/timing/${i}`;
      server.routes[route] = c.route;
      const answer = await lookup(url(route), { headMs: c.headMs, bodyMs: c.bodyMs });
      assert.equal(answer.value, c.value);
      if (c.bound !== undefined) {
        assert.ok(answer.elapsed_ms >= c.bound - 50, `gave up after ${answer.elapsed_ms} ms`);
        assert.ok(answer.elapsed_ms < c.bound + 3000, `took ${answer.elapsed_ms} ms`);
      }
    });
  }
});
