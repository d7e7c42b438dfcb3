// get_local_ip against a real HTTPS server on loopback whose certificate comes from a test CA
// made for this run. The command runs in address_probe, one process per lookup.
import assert from 'node:assert/strict';
import { createServer } from 'node:net';
import { after, before, describe, test } from 'node:test';

import { addressRoutes, DECODED_ANSWERS, timeBoundCases } from '../../support/address-answers.mjs';
import { built, runProbe } from '../../support/build.mjs';
import { startHttpsServer } from '../../support/https-server.mjs';
import { makeTestCa } from '../../support/test-ca.mjs';

const probeBin = built('tests/integration/address/address_probe');

// Loopback only: no proxy from the environment may take part.
const probeEnv = Object.fromEntries(
  Object.entries(process.env).filter(([k]) => !/_proxy$/i.test(k) && k.toLowerCase() !== 'all_proxy'),
);

let ca;
let server;

async function lookup(url, { trust = true, headMs, bodyMs } = {}) {
  const args = [url, trust ? ca.caCertFile : '-'];
  if (headMs !== undefined) args.push(String(headMs), String(bodyMs));
  const [answer] = await runProbe(probeBin, args, { env: probeEnv, timeout: 60_000 });
  assert.equal(answer.ok, true, 'get_local_ip never fails');
  return answer;
}

before(async () => {
  ca = await makeTestCa();
  const routes = addressRoutes();
  // An address answer is a few dozen bytes: bodies up to 4 KiB are read, longer ones are not.
  routes['/body-at-bound'] = { body: `${' '.repeat(4096 - 9)}10.4.4.4\n` };
  routes['/body-over-bound'] = { body: `10.5.5.5${' '.repeat(4096 - 8)}\n` };
  routes['/endless-body'] = (req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/plain' });
    const chunk = Buffer.alloc(64 * 1024, 0x20);
    const pump = () => {
      while (!res.destroyed && res.write(chunk));
      if (!res.destroyed) res.once('drain', pump);
    };
    pump();
  };
  server = await startHttpsServer({ key: ca.key, cert: ca.cert, routes });
});

after(async () => {
  await server?.stop();
  await ca?.cleanup();
});

describe('answers the trimmed, decoded body of any response', () => {
  for (const [name, route, expected] of DECODED_ANSWERS) {
    test(name, async () => {
      assert.equal((await lookup(server.url(route))).value, expected);
    });
  }

  test('a plain GET with Accept */* and nothing of its own', async () => {
    const seen = server.requests.length;
    await lookup(server.url('/crlf'));
    const [request] = server.requests.slice(seen);
    assert.equal(request.method, 'GET');
    assert.equal(request.headers.accept, '*/*');
    for (const h of ['cookie', 'authorization', 'content-type', 'content-length']) {
      assert.equal(request.headers[h], undefined, h);
    }
  });

  test('the server is reached by name as well', async () => {
    const { value } = await lookup(`https://localhost:${server.port}/crlf`);
    assert.equal(value, '203.0.113.7');
  });
});

describe('answers null when no response can be read', () => {
  test('more than 10 redirects', async () => {
    assert.equal((await lookup(server.url('/hop/11'))).value, null);
  });

  test('certificate not trusted by the system store', async () => {
    assert.equal((await lookup(server.url('/crlf'), { trust: false })).value, null);
  });

  test('server not reachable', async () => {
    const port = await new Promise((resolve) => {
      const probe = createServer().listen(0, '127.0.0.1', () => {
        const { port: free } = probe.address();
        probe.close(() => resolve(free));
      });
    });
    assert.equal((await lookup(`https://127.0.0.1:${port}/`)).value, null);
  });
});

describe('bounded answers', () => {
  test('a body of up to 4 KiB is the answer', async () => {
    assert.equal((await lookup(server.url('/body-at-bound'))).value, '10.4.4.4');
  });

  test('a longer body answers null, an endless one without waiting for the time bound', async () => {
    assert.equal((await lookup(server.url('/body-over-bound'))).value, null);
    const endless = await lookup(server.url('/endless-body'), { headMs: 4000, bodyMs: 20000 });
    assert.equal(endless.value, null);
    assert.ok(endless.elapsed_ms < 4000, `took ${endless.elapsed_ms} ms`);
  });

  test('redirects are followed to https only', async () => {
    const sockets = new Set();
    const plain = createServer((socket) => {
      sockets.add(socket);
      socket.on('close', () => sockets.delete(socket));
      socket.end('HTTP/1.1 200 OK\r\nContent-Length: 9\r\nConnection: close\r\n\r\n10.6.6.6\n');
    });
    await new Promise((resolve) => plain.listen(0, '127.0.0.1', resolve));
    const { port } = plain.address();
    try {
      for (const target of [`http://127.0.0.1:${port}/`, `ftp://127.0.0.1:${port}/`]) {
        const route = `/to-${target.split(':')[0]}`;
        server.routes[route] = { status: 302, headers: { Location: target }, body: 'moved' };
        const answer = await lookup(server.url(route), { headMs: 5000, bodyMs: 5000 });
        assert.equal(answer.value, null, target);
      }
      server.routes['/to-https'] = { status: 302, headers: { Location: server.url('/crlf') }, body: 'moved' };
      assert.equal((await lookup(server.url('/to-https'))).value, '203.0.113.7');
    } finally {
      for (const socket of sockets) socket.destroy();
      await new Promise((resolve) => plain.close(resolve));
    }
  });
});

describe('time bounds', () => {
  // Short bounds stand in for the 30-second ones; each case shows which bound applied.
  const cases = timeBoundCases({ bound: 800, long: 4000, slow: 1600 });
  for (const [i, c] of cases.entries()) {
    test(c.name, async () => {
      const route = `/timing/${i}`;
      server.routes[route] = c.route;
      const answer = await lookup(server.url(route), { headMs: c.headMs, bodyMs: c.bodyMs });
      assert.equal(answer.value, c.value);
      if (c.bound !== undefined) {
        assert.ok(answer.elapsed_ms >= c.bound, `gave up after ${answer.elapsed_ms} ms`);
        assert.ok(answer.elapsed_ms < c.bound + 2000, `took ${answer.elapsed_ms} ms`);
      }
    });
  }
});
