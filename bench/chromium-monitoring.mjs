// Measures 60 s of monitoring with all four cards in Debian's Chromium against the mock LMS:
// CPU time (the page's main thread from CDP, and every Chromium process from /proc), the JS heap
// at start and end, and the request bytes uploaded per minute by LMS function. Prints tables;
// asserts nothing.
//
//   node bench/chromium-monitoring.mjs [--seconds 60] [--fallback] [--hidden]
//
// --fallback makes the page record through its WebCodecs/WebM layer instead of the native
// MediaRecorder; --hidden reports the page hidden after the login, as the web view does for a
// minimized window (headless Chromium never hides a page by itself).
import { readFileSync } from 'node:fs';
import { parseArgs } from 'node:util';
import { pageDist, startSession } from '../page/browser-tests/monitoring-harness.mjs';
import { processFigures, processTree } from '../tests/support/processes.mjs';

const { values } = parseArgs({
  options: {
    seconds: { type: 'string', default: '60' },
    fallback: { type: 'boolean', default: false },
    hidden: { type: 'boolean', default: false },
  },
});
const seconds = Number(values.seconds);
const TICKS = 100; // USER_HZ on Linux

/** Chromium's processes under `rootPid` (this script), with CPU seconds and their --type. */
function chromiumProcesses(rootPid) {
  return processTree(rootPid).flatMap((pid) => {
    let cmd;
    try {
      cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/); // Chromium rewrites its children's argv as one line
    } catch {
      return []; // gone meanwhile
    }
    const figures = processFigures(pid);
    if (!/chrom/.test(cmd[0] ?? '') || !figures.name) return [];
    const type = cmd.find((a) => a.startsWith('--type='))?.slice(7) ?? 'browser';
    const sub = cmd.find((a) => a.startsWith('--utility-sub-type='))?.slice(19);
    return [{ pid, cpu: figures.ticks / TICKS, kind: sub ? `${type} (${sub.replace(/^.*\./, '')})` : type }];
  });
}

function cpuByKind(before, after) {
  const start = new Map(before.map((p) => [p.pid, p.cpu]));
  const kinds = new Map();
  for (const p of after) kinds.set(p.kind, (kinds.get(p.kind) ?? 0) + p.cpu - (start.get(p.pid) ?? 0));
  return kinds;
}

function wsfunctionOf(body) {
  const text = body.toString('latin1', 0, Math.min(body.length, 2048));
  const multipart = /name="wsfunction"\r\n\r\n([a-z_]+)/.exec(text);
  if (multipart) return multipart[1];
  return new URLSearchParams(text).get('wsfunction') ?? '?';
}

const dist = await pageDist();
const session = await startSession({ dist: dist.dir, forceFallback: values.fallback });
try {
  const { page } = session;
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  const heap = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    return (await metrics()).JSHeapUsedSize;
  };

  await session.login();
  if (values.hidden) {
    await page.evaluate(() => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
      document.dispatchEvent(new Event('visibilitychange'));
    });
  }
  const uploads = new Map();
  let measuring = true;
  page.on('request', (request) => {
    if (!measuring || request.method() !== 'POST') return;
    const body = request.postDataBuffer() ?? Buffer.alloc(0);
    const fn = wsfunctionOf(body);
    const entry = uploads.get(fn) ?? { calls: 0, bytes: 0 };
    entry.calls += 1;
    entry.bytes += body.length;
    uploads.set(fn, entry);
  });
  const rootPid = process.pid;
  const heapStart = await heap();
  const m0 = await metrics();
  const p0 = chromiumProcesses(rootPid);
  await page.waitForTimeout(seconds * 1000);
  measuring = false;
  const m1 = await metrics();
  const p1 = chromiumProcesses(rootPid);
  const heapEndLive = m1.JSHeapUsedSize;
  const heapEnd = await heap();

  const perMinute = 60 / seconds;
  const mb = (n) => (n / 1048576).toFixed(2);
  const recorder = values.fallback ? 'WebCodecs/WebM layer' : 'native MediaRecorder';
  console.log(`Monitoring for ${seconds} s, all four cards, recorder: ${recorder}, page ${values.hidden ? 'hidden' : 'shown'}`);
  console.log('\nPage main thread (CDP Performance.getMetrics), seconds per minute');
  for (const name of ['TaskDuration', 'ScriptDuration', 'LayoutDuration', 'RecalcStyleDuration']) {
    console.log(`  ${name.padEnd(22)} ${((m1[name] - m0[name]) * perMinute).toFixed(2)}`);
  }
  console.log('\nChromium processes (/proc utime+stime), CPU seconds per minute');
  let total = 0;
  for (const [kind, cpu] of [...cpuByKind(p0, p1)].sort((a, b) => b[1] - a[1])) {
    total += cpu;
    console.log(`  ${kind.padEnd(32)} ${(cpu * perMinute).toFixed(2)}`);
  }
  console.log(`  ${'all'.padEnd(32)} ${(total * perMinute).toFixed(2)}`);
  console.log('\nJS heap used (MB)');
  console.log(`  start (after GC)   ${mb(heapStart)}`);
  console.log(`  end (live)         ${mb(heapEndLive)}`);
  console.log(`  end (after GC)     ${mb(heapEnd)}`);
  console.log('\nUploaded request bodies per minute, by function');
  console.log(`  ${'function'.padEnd(34)} ${'calls'.padStart(6)} ${'KB'.padStart(10)}`);
  let bytes = 0;
  for (const [fn, { calls, bytes: b }] of [...uploads].sort((a, b) => b[1].bytes - a[1].bytes)) {
    bytes += b;
    console.log(`  ${fn.padEnd(34)} ${(calls * perMinute).toFixed(1).padStart(6)} ${((b * perMinute) / 1024).toFixed(1).padStart(10)}`);
  }
  console.log(`  ${'all'.padEnd(34)} ${''.padStart(6)} ${((bytes * perMinute) / 1024).toFixed(1).padStart(10)}`);
} finally {
  await session.close();
  dist.cleanup();
}
