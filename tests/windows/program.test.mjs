// The whole program under wine, which has no WebView2 runtime: start-up reaches the window
// (on a private X server, so that wine can make windows at all), the web view cannot be
// made, the student is told so in a message box, and once it is closed the program ends
// with the fatal error and exit code 101.

import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { promisify } from 'node:util';

import { startXvfb } from '../support/xvfb.mjs';
import { stopProcess } from '../support/processes.mjs';
import { keepWine, stopWine, wineEnv } from './wine.mjs';

const buildDir = process.env.QORVEL_BUILD_DIR ?? path.resolve('build/windows');
const program = path.join(buildDir, 'src', 'proctoring_qorvel.exe');
const title = 'Proctoring Valdora';

// The X windows named `name` on `display` (none: []).
async function windowsNamed(display, name) {
  const run = promisify(execFile);
  const found = await run('xdotool', ['search', '--name', `^${name}$`], { env: { ...process.env, DISPLAY: display } })
    .catch(() => ({ stdout: '' }));
  return found.stdout.split('\n').filter(Boolean);
}

// Waits for the message box and closes it as a student would: Enter on its OK button.
async function dismissMessageBox(display) {
  for (let waited = 0; waited < 60_000; waited += 250) {
    const [box] = await windowsNamed(display, title);
    if (box) {
      await promisify(execFile)('xdotool', ['windowactivate', '--sync', box, 'key', '--window', box, 'Return'], {
        env: { ...process.env, DISPLAY: display },
      }).catch(() => {});
      return true;
    }
    await sleep(250);
  }
  return false;
}

function runProgram(env) {
  return new Promise((resolve, reject) => {
    const child = spawn('wine', [program], { env: wineEnv(env), stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (chunk) => { stdout += chunk; });
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    const timer = setTimeout(() => child.kill('SIGKILL'), 60_000);
    child.on('error', reject);
    child.on('close', (code) => {
      clearTimeout(timer);
      resolve({ code, stdout, stderr });
    });
  });
}

test('without the WebView2 runtime the program ends with the fatal error and code 101', async () => {
  assert.ok(existsSync(path.join(path.dirname(program), 'WebView2Loader.dll')), 'loader beside the program');
  const xvfb = await startXvfb();
  // wine's display follows the first program of its server's life: a server of its own.
  const env = { DISPLAY: xvfb.display };
  const server = await keepWine(env);
  try {
    const ran = runProgram(env);
    assert.ok(await dismissMessageBox(xvfb.display), 'a message box titled with the window\'s title');
    const { code, stdout, stderr } = await ran;
    assert.equal(code, 101, `stderr: ${stderr}`);
    // One line; the C runtime writes Windows line ends.
    assert.equal(stderr, 'Failed to setup app: the WebView2 runtime is not installed\r\n');
    assert.equal(stdout, '');
  } finally {
    await stopWine(env);
    await stopProcess(server);
    await xvfb.stop();
  }
});
