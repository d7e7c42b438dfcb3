// An exam page beside the client: a small form posted every second (a quiz page's autosave),
// each post's time to its answer recorded. It runs as a child process of its own, server and
// poster both, so a harness busy decoding pictures does not slow it; on a shaped line it shares
// the client's queue as the student's browser would.
//
// As a program (the harness starts it): prints {"event":"listening"} once ready, then for each
// post {"id", "at": its start in ms since the epoch} as it starts and {"id", "at", "ms": time to
// the answer, "ok": true|false} when it ends.

import { spawn } from 'node:child_process';
import http from 'node:http';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { exited, stopProcess, withTimeout } from './processes.mjs';

const EVERY_MS = 1000;
const GIVE_UP_MS = 20000;
// About what a quiz page's autosave sends: a few answers, the session key, the attempt's fields.
const FORM = new URLSearchParams({
  attempt: '1007',
  thispage: '0',
  nextpage: '1',
  timeup: '0',
  sesskey: 'Jm3kQ8Zp0r',
  'q42:1_:sequencecheck': '3',
  'q42:1_answer': 'La velocidad de propagación depende del medio. '.repeat(20),
  'q42:2_answer': '2',
}).toString();

/** Median and 95th percentile (nearest rank) of `values`, null when empty. */
export function percentiles(values) {
  if (!values.length) return { median: null, p95: null };
  const sorted = [...values].sort((a, b) => a - b);
  const rank = (q) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
  return { median: rank(0.5), p95: rank(0.95) };
}

/**
 * Starts the probe. samples(): every post ended so far; window(from, to): the posts started in
 * [from, to) (ms since the epoch) as {count, failed, waiting, median, p95}, a failed post
 * counting with the time it was given up after and one still waiting (`waiting` of them) with
 * the time it has waited so far; stop(): lets the posts in flight finish, then ends it.
 */
export async function startExamProbe() {
  const child = spawn(process.execPath, [fileURLToPath(import.meta.url)], { stdio: ['pipe', 'pipe', 'inherit'] });
  const samples = [];
  const waiting = new Map(); // id -> start
  const ready = new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).on('line', (line) => {
      const message = JSON.parse(line);
      if (message.event === 'listening') resolve();
      else if (message.ms === undefined) waiting.set(message.id, message.at);
      else {
        waiting.delete(message.id);
        samples.push(message);
      }
    });
    exited(child).then((code) => reject(new Error(`exam probe exited (${code}) before it was ready`)));
  });
  await withTimeout(ready, 10000, 'the exam probe starting');
  return {
    samples: () => samples,
    window(from, to) {
      const now = Date.now();
      const ended = samples.filter((s) => s.at >= from && s.at < to);
      const open = [...waiting.values()].filter((at) => at >= from && at < to);
      return {
        count: ended.length + open.length,
        failed: ended.filter((s) => !s.ok).length,
        waiting: open.length,
        ...percentiles([...ended.map((s) => s.ms), ...open.map((at) => now - at)]),
      };
    },
    async stop() {
      child.stdin.end(); // stop posting; the process ends once the last answer is in
      await withTimeout(exited(child), GIVE_UP_MS + 5000, 'the exam probe ending').catch(() => stopProcess(child));
    },
  };
}

async function probe() {
  const server = http.createServer((req, res) => {
    req.resume();
    req.on('end', () => {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end('{"saved":true}');
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const agent = new http.Agent({ keepAlive: true, maxSockets: 6 }); // as a browser keeps them to one site
  let inFlight = 0;
  let posts = 0;
  let stopping = false;
  const end = () => {
    agent.destroy();
    server.close();
    server.closeAllConnections();
  };
  const post = () => {
    const at = Date.now();
    const start = performance.now();
    const id = (posts += 1);
    inFlight += 1;
    process.stdout.write(`${JSON.stringify({ id, at })}\n`);
    let reported = false;
    const done = (ok) => {
      if (reported) return;
      reported = true;
      process.stdout.write(`${JSON.stringify({ id, at, ms: Math.round(performance.now() - start), ok })}\n`);
      inFlight -= 1;
      if (stopping && inFlight === 0) end();
    };
    const req = http.request(
      {
        host: '127.0.0.1',
        port: server.address().port,
        path: '/mod/quiz/autosave.ajax.php',
        method: 'POST',
        agent,
        timeout: GIVE_UP_MS,
        headers: { 'Content-Type': 'application/x-www-form-urlencoded', 'Content-Length': Buffer.byteLength(FORM) },
      },
      (res) => {
        res.resume();
        res.on('end', () => done(res.statusCode === 200));
      },
    );
    req.on('timeout', () => req.destroy(new Error('gave up')));
    req.on('error', () => done(false));
    req.end(FORM);
  };
  process.stdout.write('{"event":"listening"}\n');
  const timer = setInterval(post, EVERY_MS);
  post();
  process.stdin.resume();
  process.stdin.on('end', () => {
    clearInterval(timer);
    stopping = true;
    if (inFlight === 0) end(); // otherwise once the posts in flight have their answers
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) await probe();
