#!/usr/bin/env node
// Mock LMS: Moodle's REST web service with the qorvel plugin's seven functions,
// its address endpoint, a call record and switchable faults, plus a small
// proctor view at "/". Listens on loopback only (127.0.0.1 and ::1).
//
//   node tools/mock-lms/server.mjs --port 8443 --config tools/mock-lms/demo-quizzes.json
//        [--http] [--cert-dir DIR] [--read-bps BITS_PER_SECOND] [--control-socket PATH]
//
// --control-socket also answers the /__mock/ requests on a Unix socket: off the network, so a
// harness reading the record does not share a shaped loopback line with the client.
//
// Prints one JSON line when listening: {"event":"listening","port",...}.
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { createMockLms } from './lib/app.mjs';
import { ensureCertificate } from './lib/cert.mjs';

const { values } = parseArgs({
  options: {
    port: { type: 'string', default: '8443' },
    config: { type: 'string' },
    http: { type: 'boolean', default: false },
    'cert-dir': { type: 'string' },
    'read-bps': { type: 'string' },
    'control-socket': { type: 'string' },
  },
});
if (!values.config) {
  process.stderr.write(
    'usage: server.mjs --port N --config quizzes.json [--http] [--cert-dir DIR] [--read-bps N] [--control-socket PATH]\n',
  );
  process.exit(2);
}

const lms = createMockLms(JSON.parse(fs.readFileSync(values.config, 'utf8')), {
  readBitsPerSecond: values['read-bps'] === undefined ? undefined : Number(values['read-bps']),
});
const cleanups = [];
let tls = null;
let certFile = null;
if (!values.http) {
  let dir = values['cert-dir'];
  if (!dir) {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'mock-lms-cert-'));
    cleanups.push(() => fs.rmSync(dir, { recursive: true, force: true }));
  }
  const files = ensureCertificate(dir);
  certFile = files.certFile;
  tls = { cert: fs.readFileSync(files.certFile), key: fs.readFileSync(files.keyFile) };
}

function createServer() {
  const handler = (req, res) => {
    lms.handle(req, res).catch((error) => {
      process.stderr.write(`mock-lms: ${error.stack}\n`);
      if (!res.headersSent) res.writeHead(500, { 'Access-Control-Allow-Origin': '*' });
      res.end();
    });
  };
  return tls ? https.createServer(tls, handler) : http.createServer(handler);
}

function listen(server, host, port) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen({ host, port, ipv6Only: true }, () => resolve(server.address().port));
  });
}

// Both loopback addresses on one port, so "localhost" works whichever the
// client resolves first. With --port 0 a clash on ::1 means trying again.
async function listenOnLoopback(wanted) {
  for (let attempt = 0; attempt < 20; attempt++) {
    const v4 = createServer();
    const port = await listen(v4, '127.0.0.1', wanted);
    const v6 = createServer();
    try {
      await listen(v6, '::1', port);
      return { port, servers: [v4, v6] };
    } catch (error) {
      if (error.code === 'EADDRNOTAVAIL' || error.code === 'EAFNOSUPPORT') return { port, servers: [v4] };
      v4.close();
      if (wanted !== 0) throw error;
    }
  }
  throw new Error('no free port on both loopback addresses');
}

const { port, servers } = await listenOnLoopback(Number(values.port));
if (values['control-socket']) {
  const socketPath = values['control-socket'];
  fs.rmSync(socketPath, { force: true });
  const control = http.createServer((req, res) => {
    lms.handleControl(req, res).catch((error) => {
      process.stderr.write(`mock-lms: ${error.stack}\n`);
      if (!res.headersSent) res.writeHead(500);
      res.end();
    });
  });
  await new Promise((resolve, reject) => {
    control.once('error', reject);
    control.listen(socketPath, resolve);
  });
  servers.push(control);
  cleanups.push(() => fs.rmSync(socketPath, { force: true }));
}
const scheme = tls ? 'https' : 'http';
process.stdout.write(
  JSON.stringify({
    event: 'listening',
    port,
    baseUrls: lms.config.platforms.map((p) => `${scheme}://localhost:${port}${p.path}`),
    certFile,
    controlSocket: values['control-socket'] ?? null,
  }) + '\n',
);

function shutdown() {
  for (const s of servers) s.close();
  for (const s of servers) s.closeAllConnections?.();
  for (const c of cleanups) c();
  process.exit(0);
}
process.on('SIGTERM', shutdown);
process.on('SIGINT', shutdown);
