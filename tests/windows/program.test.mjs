// The whole program under wine when the web view cannot be made: start-up reaches the window
// (on a private X server, so that wine can make windows at all) and the program ends with the
// fatal error and exit code 101. Without a runtime: the real WebView2Loader.dll, which finds
// none under wine; without the loader: the program's folder holds no WebView2Loader.dll.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { copyFile, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { startXvfb } from '../support/xvfb.mjs';
import { stopProcess } from '../support/processes.mjs';
import { keepWine, stopWine, wineEnv } from './wine.mjs';

const buildDir = process.env.QORVEL_BUILD_DIR ?? path.resolve('build/windows');
const program = path.join(buildDir, 'src', 'proctoring_qorvel.exe');

function runProgram(file, env) {
  return new Promise((resolve, reject) => {
    const child = spawn('wine', [file], { env: wineEnv(env), stdio: ['ignore', 'pipe', 'pipe'] });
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

const cases = [
  {
    what: 'without the WebView2 runtime',
    files: ['proctoring_qorvel.exe', 'WebView2Loader.dll'],
    stderr: /^Failed to setup app: the WebView2 runtime is not installed\r\n$/,
  },
  {
    what: 'without WebView2Loader.dll',
    files: ['proctoring_qorvel.exe'],
    stderr: /^Failed to setup app: WebView2Loader\.dll could not be loaded: [^\r\n]+\r\n$/,
  },
];

for (const c of cases) {
  test(`${c.what} the program ends with the fatal error and code 101`, async (t) => {
    const dir = await mkdtemp(path.join(tmpdir(), 'qorvel-program-'));
    t.after(() => rm(dir, { recursive: true, force: true }));
    for (const file of c.files) await copyFile(path.join(path.dirname(program), file), path.join(dir, file));
    const xvfb = await startXvfb();
    // wine's display follows the first program of its server's life: a server of its own.
    const env = { DISPLAY: xvfb.display };
    const server = await keepWine(env);
    try {
      const { code, stdout, stderr } = await runProgram(path.join(dir, 'proctoring_qorvel.exe'), env);
      assert.equal(code, 101, `stderr: ${stderr}`);
      // One line; the C runtime writes Windows line ends.
      assert.match(stderr, c.stderr);
      assert.equal(stdout, '');
    } finally {
      await stopWine(env);
      await stopProcess(server);
      await xvfb.stop();
    }
  });
}
