// Starts the mock LMS (tools/mock-lms/server.mjs) as a child process on a free
// loopback port and talks to its inspection endpoints. Stop it with stop().
// The inspection requests go over the server's control socket (a Unix socket), never over
// loopback TCP: on a shaped line (shaped-link.mjs) reading the record costs the client nothing.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { spkiHash } from '../../tools/mock-lms/lib/cert.mjs';

const SERVER = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../tools/mock-lms/server.mjs');
export const DEMO_QUIZZES = path.resolve(path.dirname(SERVER), 'demo-quizzes.json');

/**
 * @param {{config?: string|object, http?: boolean, certDir?: string, port?: number, readBps?: number}} options
 *   config: a quizzes file path or the quizzes object itself (default: the demo quizzes).
 *   port: a fixed port (a build for deploy/demo.json expects 8443); a free one otherwise.
 *   readBps: read request bodies at most this many bits a second, all connections together.
 */
export async function startMockLms({ config = DEMO_QUIZZES, http: plain = false, certDir, port: fixedPort = 0, readBps } = {}) {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'mock-lms-'));
  let configFile = config;
  if (typeof config !== 'string') {
    configFile = path.join(tmp, 'quizzes.json');
    fs.writeFileSync(configFile, JSON.stringify(config));
  }
  const controlSocket = path.join(tmp, 'control.sock');
  const args = [SERVER, '--port', String(fixedPort), '--config', configFile, '--control-socket', controlSocket];
  if (plain) args.push('--http');
  if (certDir) args.push('--cert-dir', certDir);
  if (readBps) args.push('--read-bps', String(readBps));
  const child = spawn(process.execPath, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((resolve) => child.once('exit', resolve));

  const listening = await new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: child.stdout });
    lines.once('line', (line) => resolve(JSON.parse(line)));
    exited.then((code) => reject(new Error(`mock LMS exited (${code}): ${stderr}`)));
  });
  const port = listening.port;
  const certPem = listening.certFile ? fs.readFileSync(listening.certFile, 'utf8') : null;
  const scheme = plain ? 'http' : 'https';

  function control(method, pathname, body) {
    return new Promise((resolve, reject) => {
      const req = http.request(
        { socketPath: controlSocket, path: pathname, method, headers: { 'Content-Type': 'application/json' } },
        (res) => {
          let text = '';
          res.setEncoding('utf8');
          res.on('data', (d) => (text += d));
          res.on('end', () => (res.statusCode === 200 ? resolve(JSON.parse(text)) : reject(new Error(`${pathname}: ${res.statusCode} ${text}`))));
        },
      );
      req.on('error', reject);
      req.end(body === undefined ? undefined : JSON.stringify(body));
    });
  }

  return {
    port,
    pid: child.pid,
    certFile: listening.certFile,
    certPem,
    /** base64 SHA-256 of the server key, for Chromium's --ignore-certificate-errors-spki-list. */
    spkiHash: certPem ? spkiHash(certPem) : null,
    baseUrl: (platformPath = '/virtual/moodle/', host = 'localhost') => `${scheme}://${host}:${port}${platformPath}`,
    calls: (after) => control('GET', after === undefined ? '/__mock/calls' : `/__mock/calls?after=${after}`),
    students: () => control('GET', '/__mock/students'),
    fault: (obj) => control('POST', '/__mock/fault', obj),
    /** Holds every answer from now on (true), or sends the held ones and answers again (false). */
    stall: (stalled) => control('POST', '/__mock/stall', { stalled }),
    reset: () => control('POST', '/__mock/reset', {}),
    async stop() {
      if (child.exitCode === null && child.signalCode === null) process.kill(child.pid, 'SIGTERM');
      await exited;
      fs.rmSync(tmp, { recursive: true, force: true });
    },
  };
}
