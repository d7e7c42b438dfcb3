// A private D-Bus session bus, owned by the test (stopped by pid).

import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { stopProcess, withTimeout } from './processes.mjs';

// A session bus that starts no services on demand: nothing (such as the accessibility
// bus) is spawned behind the test's back, so stopping the daemon stops everything.
const CONFIG = `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;

/** @returns {Promise<{address: string, pid: number, stop: () => Promise<void>}>} */
export async function startSessionBus() {
  const dir = mkdtempSync(path.join(tmpdir(), 'qorvel-bus-'));
  const config = path.join(dir, 'session.conf');
  writeFileSync(config, CONFIG);
  const daemon = spawn('dbus-daemon', [`--config-file=${config}`, '--nofork', '--nopidfile', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const stop = async () => {
    await stopProcess(daemon);
    rmSync(dir, { recursive: true, force: true });
  };
  const address = await withTimeout(
    new Promise((resolve, reject) => {
      let text = '';
      daemon.stdout.on('data', (chunk) => {
        text += chunk;
        if (text.includes('\n')) resolve(text.trim());
      });
      daemon.on('exit', (code) => reject(new Error(`dbus-daemon exited (${code})`)));
      daemon.on('error', reject);
    }),
    10000,
    'dbus-daemon address',
  ).catch(async (error) => {
    await stop();
    throw error;
  });
  return { address, pid: daemon.pid, stop };
}
