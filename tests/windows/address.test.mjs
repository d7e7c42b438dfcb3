// get_local_ip through WinHTTP under wine, against a real HTTPS server on loopback whose
// certificate comes from a test CA made for this run. wine's WinHTTP checks certificate
// names for host names only, so the server is addressed as localhost.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { startHttpsServer } from '../support/https-server.mjs';
import { makeTestCa } from '../support/test-ca.mjs';
import { stopProcess } from '../support/processes.mjs';
import { keepWine, runExe, stopWine } from './wine.mjs';

let ca;
let server;
let wineServer;

const url = (route) => `https://localhost:${server.port}${route}`;

async function lookup(address, { trust = true, headMs, bodyMs } = {}) {
  const args = [address, trust ? ca.caCertFile : '-'];
  if (headMs !== undefined) args.push(String(headMs), String(bodyMs));
  const answer = JSON.parse(await runExe('address_probe', args, { timeout: 60_000 }));
  assert.equal(answer.ok, true, 'get_local_ip never fails');
  return answer;
}

const bytes = (...list) => Buffer.from(list.flat());
const utf16le = (s) => Buffer.from(s, 'utf16le');

function hop(n, extraHeaders = {}) {
  return (req, res) => {
    const left = Number(req.url.split('/').pop());
    if (left > 0) {
      res.writeHead(302, { Location: `${req.url.replace(/\d+$/, '')}${left - 1}`, ...extraHeaders });
      res.end('moved');
    } else {
      res.writeHead(200); // no Content-Type: nothing of a redirect's header may carry over
      res.end(`10.0.${n}.1\n`);
    }
  };
}

before(async () => {
  wineServer = await keepWine();
  ca = await makeTestCa();
  const routes = {
    '/crlf': { body: '203.0.113.7\r\n', headers: { 'Content-Type': 'text/plain' } },
    '/empty': { body: '' },
    '/blank': { body: ' \r\n\t\u00a0\u3000 ' },
    '/not-found': {
      status: 404,
      headers: { 'Content-Type': 'text/html; charset=UTF-8' },
      body: '\n<html>\n<body><h1>Not Found</h1></body>\n</html>\n',
    },
    '/server-error': { status: 500, body: 'Internal error  \n' },
    '/latin1': { headers: { 'Content-Type': 'text/plain; charset=ISO-8859-1' }, body: bytes(0x63, 0x61, 0x66, 0xe9) },
    '/utf16le-bom': {
      headers: { 'Content-Type': 'text/plain; charset=ISO-8859-1' },
      body: Buffer.concat([bytes(0xff, 0xfe), utf16le('192.0.2.44\r\n')]),
    },
    '/no-charset': { headers: { 'Content-Type': 'text/plain' }, body: 'año 10.0.0.1' },
    '/dirty-header': {
      headers: { 'Content-Type': 'text/plain; charset=iso-8859-1; x=\u00e9' },
      body: bytes(0x63, 0x61, 0x66, 0xe9),
    },
    '/to-http': (req, res) => {
      res.writeHead(302, { Location: `http://localhost:${server.port}/crlf` });
      res.end('moved');
    },
    '/huge': { body: `10.0.0.1${' '.repeat(5 * 1024)}` }, // past the lookup's 4 KiB
  };
  for (let i = 0; i <= 11; i += 1) routes[`/hop/${i}`] = hop(0);
  for (let i = 0; i <= 2; i += 1) {
    routes[`/hop-ct/${i}`] = hop(2, { 'Content-Type': 'text/plain; charset=utf-16be' });
  }
  server = await startHttpsServer({ key: ca.key, cert: ca.cert, routes });
});

after(async () => {
  await server?.stop();
  await ca?.cleanup();
  await stopWine();
  await stopProcess(wineServer);
});

describe('answers the trimmed, decoded body of any response', () => {
  const cases = [
    ['address followed by CR LF', '/crlf', '203.0.113.7'],
    ['empty body', '/empty', ''],
    ['only white space', '/blank', ''],
    ['404 page', '/not-found', '<html>\n<body><h1>Not Found</h1></body>\n</html>'],
    ['500 page', '/server-error', 'Internal error'],
    ['ISO-8859-1 byte E9', '/latin1', 'café'],
    ['FF FE body despite the header', '/utf16le-bom', '192.0.2.44'],
    ['UTF-8 without a charset', '/no-charset', 'año 10.0.0.1'],
    ['header with a non-ASCII byte', '/dirty-header', 'caf\ufffd'],
    ['10 redirects', '/hop/10', '10.0.0.1'],
    ['charset only from the final response', '/hop-ct/2', '10.0.2.1'],
  ];
  for (const [name, route, expected] of cases) {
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
  const cases = [
    { name: 'head never sent', route: { stall: 'head' }, headMs: 1500, bodyMs: 6000, value: null, bound: 1500 },
    { name: 'body stalls after the head', route: { stall: 'body', body: '10.' }, headMs: 6000, bodyMs: 1500, value: null, bound: 1500 },
    { name: 'slow body inside its own bound', route: { bodyDelayMs: 2500, body: '10.9.9.9' }, headMs: 1500, bodyMs: 6000, value: '10.9.9.9' },
    { name: 'slow head inside its bound', route: { headDelayMs: 2500, body: '10.8.8.8' }, headMs: 6000, bodyMs: 1500, value: '10.8.8.8' },
  ];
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
