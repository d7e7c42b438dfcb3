// The run behind bench/uplink.sh, inside the shaped line's namespace. Per case (a desktop
// picture behind the window and a line rate): the client on the line at the login form while
// the exam probe posts for BEFORE seconds (its baseline), then logged in with all four monitors;
// once every monitor has reported working (or 40 s have passed) and a warm-up, SECONDS of
// monitoring.
// Prints per case the whole and cut-off calls a minute per function, the bytes a minute, the
// screenshots' sizes and kinds, the heartbeats reporting a monitor false, and the probe's
// median and p95 before and during; then one table of all cases.

import { parseArgs } from 'node:util';
import { startExamProbe } from '../tests/support/exam-probe.mjs';
import { rateBits, rateLabel, shapedLink } from '../tests/support/shaped-link.mjs';
import { allTrue, CODES, heartbeats, logIn, sleep, waitForHeartbeat } from '../tests/support/student-session.mjs';
import { collectCalls, DESKTOPS, startUplinkSession, summarize } from '../tests/support/uplink-session.mjs';

const { values } = parseArgs({
  options: {
    seconds: { type: 'string', default: '120' },
    rates: { type: 'string', default: '1mbit,500kbit,100mbit' },
    desktops: { type: 'string', default: 'desktop,photo' },
    before: { type: 'string', default: '15' },
    warmup: { type: 'string', default: '10' },
  },
});
const SECONDS = Number(values.seconds);
const BEFORE_S = Number(values.before);
const WARMUP_S = Number(values.warmup);
const WORKING_MS = 40000;
const rates = values.rates.split(',');
const desktops = values.desktops.split(',');
for (const rate of rates) rateBits(rate);
for (const desktop of desktops) if (!DESKTOPS[desktop]) throw new Error(`unknown desktop ${desktop}`);

const kib = (chars) => (chars / 1024).toFixed(0);
const fixed = (value, digits = 1) => (value === null ? '-' : value.toFixed(digits));

// What the running case has started, stopped also when the run is interrupted.
let stopCase = async () => {};
for (const [signal, code] of [['SIGINT', 130], ['SIGTERM', 143]]) {
  process.on(signal, () => void stopCase().finally(() => process.exit(code)));
}

async function runCase(link, desktop, rate) {
  await link.setRate(rate);
  const session = await startUplinkSession({ desktop });
  let probe = null;
  let collector = null;
  let note = null;
  stopCase = async () => {
    collector?.stop();
    await probe?.stop();
    await session.stop();
  };
  try {
    const { mock } = session;
    probe = await startExamProbe();
    const beforeFrom = Date.now();
    await sleep(BEFORE_S * 1000);
    const beforeTo = Date.now();
    await logIn(session, CODES.allOn);
    // On a line too slow for today's pictures the screen never reports working: monitoring
    // starts anyway, and the note says what the last heartbeat reported.
    const working = await waitForHeartbeat(mock, allTrue, 'every monitor working', { ms: WORKING_MS }).catch(() => null);
    if (!working) {
      const last = (await heartbeats(mock)).at(-1);
      note = `not every monitor reported working within ${WORKING_MS / 1000} s of login (last heartbeat ${last?.fields.status_connection ?? 'none'})`;
    }
    await sleep(WARMUP_S * 1000);
    collector = collectCalls(mock);
    const from = Date.now();
    const startCounters = await link.counters();
    await sleep(SECONDS * 1000);
    const to = Date.now();
    const endCounters = await link.counters();
    const frame = await session.input.frameGeometry();
    await probe.stop();
    const calls = await collector.calls();
    return {
      desktop,
      rate,
      dropped: endCounters.dropped - startCounters.dropped,
      lineBits: ((endCounters.sentBytes - startCounters.sentBytes) * 8 * 1000) / (to - from),
      ...summarize(calls, { from, to, picture: session.picture, frame }),
      note,
      before: probe.window(beforeFrom, beforeTo),
      during: probe.window(from, to),
    };
  } finally {
    await stopCase();
    stopCase = async () => {};
  }
}

function printCase(result) {
  const { perFunction, screenshots: shots, before, during } = result;
  console.log(`== ${result.desktop} picture, ${rateLabel(result.rate)}: ${SECONDS} s of monitoring`);
  if (result.note) console.log(`note: ${result.note}`);
  console.log(
    `calls a minute, whole (cut off): ${Object.entries(perFunction)
      .map(([short, { whole, cutOff }]) => `${short} ${fixed(whole)}${cutOff ? ` (${fixed(cutOff)})` : ''}`)
      .join(', ')}`,
  );
  const mbit = (result.bytesPerMinute * 8) / 60 / 1e6;
  console.log(
    `bytes a minute: ${kib(result.bytesPerMinute)} KiB of request bodies (${mbit.toFixed(2)} Mbit/s); the line carried ` +
      `${(result.lineBits / 1e6).toFixed(2)} Mbit/s of ${rateLabel(result.rate)} in all and dropped ${result.dropped} packets`,
  );
  console.log(
    `screenshots: ${shots.count}, on the wire median ${shots.median === null ? '-' : kib(shots.median)} KiB ` +
      `(${shots.min === null ? '-' : `${kib(shots.min)}-${kib(shots.max)}`}), ` +
      `${Object.entries(shots.kinds).map(([kind, n]) => `${kind} ${n}`).join(', ') || 'none'}; ` +
      `PNG colour type/bit depth and size: ${shots.formats.join(', ') || '-'}`,
  );
  console.log(
    `heartbeats reporting false (of ${result.heartbeats}): ${Object.entries(result.falseReports).map(([key, n]) => `${key} ${n}`).join(', ')}`,
  );
  const probeLine = (w) => `median ${w.median ?? '-'} ms, p95 ${w.p95 ?? '-'} ms (${w.count} posts, ${w.failed} failed)`;
  console.log(`exam probe before: ${probeLine(before)}; during: ${probeLine(during)}`);
}

function printTable(results) {
  const shorts = Object.keys(results[0].perFunction);
  const header = ['picture', 'line', ...shorts.map((s) => `${s}/min`), 'cut off', 'KiB/min', 'shot KiB med (min-max)', 'exact', 'probe before med/p95 ms', 'during med/p95 ms'];
  const rows = results.map((r) => [
    r.desktop,
    rateLabel(r.rate),
    ...shorts.map((s) => fixed(r.perFunction[s].whole)),
    fixed(Object.values(r.perFunction).reduce((sum, f) => sum + f.cutOff, 0)),
    kib(r.bytesPerMinute),
    r.screenshots.median === null ? '-' : `${kib(r.screenshots.median)} (${kib(r.screenshots.min)}-${kib(r.screenshots.max)})`,
    `${r.screenshots.kinds.exact ?? 0}/${r.screenshots.count}`,
    `${r.before.median ?? '-'}/${r.before.p95 ?? '-'}`,
    `${r.during.median ?? '-'}/${r.during.p95 ?? '-'}`,
  ]);
  const widths = header.map((h, i) => Math.max(h.length, ...rows.map((row) => String(row[i]).length)));
  for (const row of [header, ...rows]) console.log(row.map((cell, i) => String(cell).padEnd(widths[i])).join('  '));
}

const link = await shapedLink();
console.log(
  `uplink: line ${link.namespace} (tbf, 16 KiB burst, 2 s queue, MTU 1500); ${SECONDS} s of monitoring per case after ` +
    `${WARMUP_S} s of warm-up; exam probe baseline over ${BEFORE_S} s at the login form; all four monitors, mock camera and microphone, 1920x1080`,
);
const results = [];
for (const desktop of desktops) {
  for (const rate of rates) {
    const result = await runCase(link, desktop, rate);
    printCase(result);
    results.push(result);
  }
}
console.log('== all cases (calls a minute are whole calls; cut off: all functions together)');
printTable(results);
