// The Debian package of the demo deployment, as a school would use it: built by
// scripts/package.sh, checked by Debian's own validators, installed with apt, started from
// /usr/bin under Xvfb, then removed without a trace. Needs root (apt) and a full release build.

import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';
import { sourceDir as source } from '../support/build.mjs';
import { startSessionBus } from '../support/dbus.mjs';
import { stopProcess, withTimeout } from '../support/processes.mjs';
import { startXvfb } from '../support/xvfb.mjs';

const run = promisify(execFile);

const deployment = JSON.parse(readFileSync(path.join(source, 'deploy/demo.json'), 'utf8'));
const appId = deployment.app_identifier;
const packageName = appId.toLowerCase();
const tokens = deployment.plataforms.map((p) => p.token).filter((t) => t.length === 32);

const apt = (...args) =>
  run('flock', ['/tmp/qorvel-apt.lock', 'apt-get', '-y', '-qq', ...args], {
    env: { ...process.env, DEBIAN_FRONTEND: 'noninteractive' },
    maxBuffer: 1 << 24,
  });
const installed = async () =>
  (await run('dpkg-query', ['-W', '-f=${Status}', packageName]).catch(() => ({ stdout: '' }))).stdout.includes(
    'install ok installed',
  );
const filesIn = (dir) =>
  readdirSync(dir, { recursive: true })
    .map((entry) => path.join(dir, entry))
    .filter((file) => statSync(file).isFile());

describe('Debian package', { skip: process.getuid?.() !== 0 && 'needs root for apt' }, () => {
  let work;
  let deb;
  let tree;

  before(async () => {
    work = mkdtempSync(path.join(tmpdir(), 'qorvel-deb-'));
    if (await installed()) await apt('purge', packageName);
    const { stdout } = await run(path.join(source, 'scripts/package.sh'), ['deploy/demo.json', work], {
      cwd: source,
      env: { ...process.env, QORVEL_PACKAGE_BUILD: path.join(source, 'build/package') },
      maxBuffer: 1 << 26,
    });
    deb = stdout.trim().split('\n').at(-1);
    tree = path.join(work, 'tree');
    await run('dpkg-deb', ['-x', deb, tree]);
  });

  after(async () => {
    if (await installed()) await apt('purge', packageName);
    if (work) rmSync(work, { recursive: true, force: true });
  });

  test('holds the program, desktop entry, icons and metadata, and no token outside the program', async () => {
    const control = (await run('dpkg-deb', ['-f', deb])).stdout;
    assert.match(control, new RegExp(`^Package: ${packageName.replaceAll('.', '\\.')}$`, 'm'));
    assert.match(control, /^Version: 0\.1\.0$/m);
    assert.match(control, /^Depends: .*libwebkitgtk-6\.0-4.*$/m); // from the shared libraries
    assert.match(control, /^Description: Quiz proctoring client for Valdora's Moodle$/m);

    const program = path.join(tree, 'usr/bin', appId);
    assert.ok(statSync(program).mode & 0o111, 'the program is executable');
    for (const size of [16, 24, 32, 48, 64, 256]) {
      assert.ok(existsSync(path.join(tree, `usr/share/icons/hicolor/${size}x${size}/apps/${appId}.png`)), `${size} px icon`);
    }
    // The GStreamer plugin the program puts on the web process's plugin path, in the package's
    // own folder (two deployments' packages install side by side).
    const pluginDir = `/usr/lib/${packageName}/gstreamer-1.0`;
    assert.ok(existsSync(path.join(tree, pluginDir, 'libgstqorvelcapturerate.so')), 'the GStreamer plugin');
    assert.ok(readFileSync(program, 'latin1').includes(pluginDir), 'the program looks for the plugin there');
    const desktop = path.join(tree, `usr/share/applications/${appId}.desktop`);
    const metainfo = path.join(tree, `usr/share/metainfo/${appId}.metainfo.xml`);
    await run('desktop-file-validate', [desktop]);
    await run('appstreamcli', ['validate', '--no-net', '--pedantic', metainfo]);
    assert.match(readFileSync(desktop, 'utf8'), new RegExp(`^Exec=${appId.replaceAll('.', '\\.')}$`, 'm'));

    for (const file of filesIn(tree).filter((f) => f !== program)) {
      const text = readFileSync(file, 'latin1');
      for (const token of tokens) assert.ok(!text.includes(token), `${file} holds a token`);
    }
  });

  test('passes lintian without errors', async () => {
    const { stdout } = await run('lintian', ['--fail-on', 'error', '--no-tag-display-limit', deb]).catch((error) => {
      assert.fail(`lintian failed:\n${error.stdout}${error.stderr}`);
    });
    console.log(stdout.trim() || 'lintian: no tags');
  });

  test('installs with apt, starts from /usr/bin at 1000 × 600 with its title, and leaves nothing when removed', async () => {
    await apt('install', deb);
    assert.ok(await installed());
    const files = (await run('dpkg', ['-L', packageName])).stdout
      .split('\n')
      .filter((file) => file && existsSync(file) && statSync(file).isFile());
    assert.ok(files.includes(`/usr/bin/${appId}`));

    const xvfb = await startXvfb({ width: 1280, height: 800, wm: 'openbox' });
    const bus = await startSessionBus();
    const env = { ...process.env, DISPLAY: xvfb.display, DBUS_SESSION_BUS_ADDRESS: bus.address, GTK_A11Y: 'none' };
    delete env.WAYLAND_DISPLAY;
    const client = spawn(appId, [], { env, stdio: 'ignore' }); // found on PATH, as a desktop would
    try {
      const x11 = async (tool, ...args) => (await run(tool, args, { env })).stdout.trim();
      const xid = await withTimeout(
        (async () => {
          for (;;) {
            const found = await x11('xdotool', 'search', '--onlyvisible', '--pid', String(client.pid), '--name', '^Proctoring Valdora$').catch(() => '');
            if (found) return found.split('\n')[0];
            await new Promise((resolve) => setTimeout(resolve, 100));
          }
        })(),
        30000,
        "the installed program's window",
      );
      const info = await x11('xwininfo', '-id', xid);
      assert.deepEqual([Number(/Width: (\d+)/.exec(info)[1]), Number(/Height: (\d+)/.exec(info)[1])], [1000, 600]);
      assert.match(await x11('xprop', '-id', xid, 'WM_CLASS'), new RegExp(`"${appId.replaceAll('.', '\\.')}"`));
    } finally {
      await stopProcess(client);
      await bus.stop();
      await xvfb.stop();
    }

    await apt('purge', packageName);
    assert.ok(!(await installed()));
    assert.deepEqual(files.filter((file) => existsSync(file)), []);
  });
});
