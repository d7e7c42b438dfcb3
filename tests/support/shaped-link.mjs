// The shaped line a harness runs on: the loopback of the network namespace that
// in-shaped-link.sh started this process in, with a token bucket as a home router's uplink
// has (tbf: `rate`, a 16 KiB burst, about 2 s of queue). Loopback carries both directions in
// the one queue; the answers are small, so it behaves like an uplink.

import { execFile } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);
export const IN_SHAPED_LINK = path.join(import.meta.dirname, 'in-shaped-link.sh');

/** A tc rate ('1mbit', '500kbit', '100mbit') in bits a second. */
export function rateBits(rate) {
  const match = /^(\d+(?:\.\d+)?)(k|m|g)?bit$/i.exec(rate);
  if (!match) throw new Error(`a rate like 1mbit or 500kbit, not ${rate}`);
  return Number(match[1]) * ({ k: 1e3, m: 1e6, g: 1e9 }[match[2]?.toLowerCase()] ?? 1);
}

/** '500kbit' as '0.5 Mbit/s'. */
export const rateLabel = (rate) => `${rateBits(rate) / 1e6} Mbit/s`;

/**
 * The line of the namespace this process runs in. Throws, saying how to start one, when the
 * process was not started through in-shaped-link.sh.
 * @returns {{namespace: string, rate: () => string | null, setRate: (rate: string) => Promise<void>,
 *   unshape: () => Promise<void>, counters: () => Promise<{sentBytes: number, dropped: number}>}}
 */
export async function shapedLink() {
  const namespace = process.env.QORVEL_SHAPED_LINK;
  const here = namespace && (await run('ip', ['netns', 'identify', String(process.pid)]).catch(() => ({ stdout: '' }))).stdout.trim();
  if (!namespace || here !== namespace) {
    throw new Error(`not on a shaped line (namespace ${namespace ?? 'unset'}, here ${here || 'the host'}): run it as ${IN_SHAPED_LINK} node ...`);
  }
  let current = null;
  const tc = (...args) => run('tc', ['qdisc', ...args]);
  return {
    namespace,
    rate: () => current,
    /** Shapes the line to `rate` (a tc rate); later calls change it in place, queue and all. */
    async setRate(rate) {
      rateBits(rate);
      await tc(current ? 'change' : 'add', 'dev', 'lo', 'root', 'tbf', 'rate', rate, 'burst', '16kb', 'latency', '2000ms');
      current = rate;
    },
    async unshape() {
      if (current) await tc('del', 'dev', 'lo', 'root');
      current = null;
    },
    /** What the line has carried and dropped since it was shaped. */
    async counters() {
      const { stdout } = await run('tc', ['-s', 'qdisc', 'show', 'dev', 'lo']);
      const match = /Sent (\d+) bytes \d+ pkt \(dropped (\d+)/.exec(stdout);
      return { sentBytes: Number(match?.[1] ?? 0), dropped: Number(match?.[2] ?? 0) };
    },
  };
}
