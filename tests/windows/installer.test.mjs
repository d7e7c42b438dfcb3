// The per-user installer under wine: a silent install puts the program, the WebView2 loader,
// the uninstaller and the Start-menu shortcut in place and registers the uninstaller; the
// silent uninstall removes all of it again.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';

import { stopWine, windowsBuild, wineEnv } from './wine.mjs';

const run = promisify(execFile);
const installer = path.join(windowsBuild, 'installer', 'proctoring_qorvel-setup.exe');
const deployment = JSON.parse(
  readFileSync(process.env.QORVEL_DEPLOYMENT_FILE ?? 'deploy/demo.json', 'utf8'),
);
const appId = deployment.app_identifier;
const title = 'Proctoring Valdora';

// The wine user's profile folder of this prefix.
function profileDir() {
  const users = path.join(process.env.WINEPREFIX, 'drive_c', 'users');
  const own = readdirSync(users).filter((name) => name !== 'Public');
  assert.equal(own.length, 1, `one user profile in ${users}`);
  return path.join(users, own[0]);
}

// Runs a Windows program and waits until every process of the prefix and its wine server
// have ended: the uninstaller hands its work to a copy of itself and returns at once, and
// the server writes the registry out when it ends.
async function runAndSettle(exe, args) {
  await run('wine', [exe, ...args], { env: wineEnv(), timeout: 120_000 });
  await run('wineserver', ['-w'], { env: wineEnv(), timeout: 120_000 });
}

// The registry as wine saved it (after the prefix's processes have ended).
function userRegistry() {
  return readFileSync(path.join(process.env.WINEPREFIX, 'user.reg'), 'utf8');
}

test('silent install puts every file and the shortcut in place; uninstall removes them', async (t) => {
  assert.ok(existsSync(installer), `${installer} is built`);
  t.after(() => stopWine());

  await runAndSettle(installer, ['/S']);

  const home = profileDir();
  const installDir = path.join(home, 'AppData', 'Local', 'Programs', appId);
  const shortcut = path.join(
    home, 'AppData', 'Roaming', 'Microsoft', 'Windows', 'Start Menu', 'Programs', `${title}.lnk`,
  );
  const installed = ['proctoring_qorvel.exe', 'WebView2Loader.dll', 'uninstall.exe'];
  assert.deepEqual(readdirSync(installDir).sort(), [...installed].sort());
  assert.deepEqual(
    readFileSync(path.join(installDir, 'proctoring_qorvel.exe')),
    readFileSync(path.join(windowsBuild, 'src', 'proctoring_qorvel.exe')),
  );
  assert.ok(existsSync(shortcut), `${shortcut} exists`);
  const uninstallKey = `[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\${appId}]`;
  assert.ok(userRegistry().includes(uninstallKey), 'uninstall entry registered');

  await runAndSettle(path.join(installDir, 'uninstall.exe'), ['/S']);

  assert.equal(existsSync(installDir), false, 'install folder removed');
  assert.equal(existsSync(shortcut), false, 'shortcut removed');
  assert.equal(userRegistry().includes(uninstallKey), false, 'uninstall entry removed');
});
