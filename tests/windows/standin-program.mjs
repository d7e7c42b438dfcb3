// The production proctoring_qorvel.exe under wine with the stand-in WebView2 runtime
// (tests/windows/standin/) beside it, in a folder of its own, on a private Xvfb. The stand-in
// connects back to a loopback port of the test: it reports every call the shell makes and
// raises the events the test asks for. It tests the shell's decisions, threading and
// serving, not a browser engine.
//
// A page document is played by the real bridge script the shell injected, run in node's VM:
// its postMessage reaches the shell as WebMessageReceived, and the shell's answers
// (PostWebMessageAsJson) come back to its listeners.

import { spawn } from 'node:child_process';
import { chmod, copyFile, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import vm from 'node:vm';

import { exited, stopProcess, withTimeout } from '../support/processes.mjs';
import { startXvfb } from '../support/xvfb.mjs';
import { keepWine, stopWine, windowsBuild, wineEnv } from './wine.mjs';

export const programFile = path.join(windowsBuild, 'src', 'proctoring_qorvel.exe');
export const standInFile = path.join(windowsBuild, 'tests', 'windows', 'standin', 'WebView2Loader.dll');
export const HOST = 'http://qorvel.localhost';

// Records the addresses wine hands to the host's xdg-open / xdg-email.
async function installRecorders(dir) {
  const opened = path.join(dir, 'opened.txt');
  for (const name of ['xdg-open', 'xdg-email']) {
    const file = path.join(dir, name);
    await writeFile(file, `#!/bin/sh\nprintf '%s %s\\n' '${name}' "$1" >> '${opened}'\n`);
    await chmod(file, 0o755);
  }
  return async () => (await readFile(opened, 'utf8').catch(() => '')).split('\n').filter(Boolean);
}

/**
 * Starts the program. Options: `loader` false leaves the DLL out; `env` adds variables.
 * Returns the session: reports (every line the stand-in sent), send(command) → its reply,
 * waitFor(predicate), reportedSince(mark, call) (a predicate for waitFor: that call reported
 * at or after index `mark` of reports), openDocument(), opened(), stderr(), exit (a promise of
 * the exit code), stop().
 */
export async function startProgram({ loader = true, env = {}, screen } = {}) {
  const dir = await mkdtemp(path.join(tmpdir(), 'qorvel-standin-'));
  const cleanups = [() => rm(dir, { recursive: true, force: true })];
  const stop = async () => {
    for (const cleanup of cleanups.splice(0).reverse()) await cleanup();
  };
  try {
    await copyFile(programFile, path.join(dir, 'proctoring_qorvel.exe'));
    if (loader) await copyFile(standInFile, path.join(dir, 'WebView2Loader.dll'));
    const opened = await installRecorders(dir);

    const xvfb = await startXvfb(screen);
    cleanups.push(() => xvfb.stop());

    const reports = [];
    const arrivedAt = new WeakMap(); // report → Date.now() when it came
    const listeners = new Set();
    let connection;
    let connections = 0; // one a process that made an environment
    let connectedNow;
    const connected = new Promise((resolve) => {
      connectedNow = resolve;
    });
    const server = net.createServer((socket) => {
      connections += 1;
      if (connection) {
        socket.destroy(); // another process of the program: its runtime gets no test
        return;
      }
      connection = socket;
      createInterface({ input: socket }).on('line', (line) => {
        const report = JSON.parse(line);
        arrivedAt.set(report, Date.now());
        reports.push(report);
        for (const listener of listeners) listener(report);
      });
      connectedNow();
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    cleanups.push(() => new Promise((done) => {
      connection?.destroy();
      server.close(done);
    }));

    const programEnv = {
      DISPLAY: xvfb.display,
      PATH: `${dir}:${process.env.PATH}`,
      QORVEL_STANDIN_PORT: String(server.address().port),
      ...env,
    };
    const wineServer = await keepWine(programEnv);
    cleanups.push(async () => {
      await stopWine(programEnv);
      await stopProcess(wineServer);
    });
    const child = spawn('wine', [path.join(dir, 'proctoring_qorvel.exe')], {
      env: wineEnv(programEnv),
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stderr = '';
    child.stderr.on('data', (chunk) => {
      stderr += chunk;
    });
    child.stdout.resume();
    const exit = exited(child);
    cleanups.push(() => stopProcess(child, 5000));
    const startAgain = () => {
      const again = spawn('wine', [path.join(dir, 'proctoring_qorvel.exe')], { env: wineEnv(programEnv), stdio: 'ignore' });
      cleanups.push(() => stopProcess(again, 5000));
      return exited(again);
    };

    let nextId = 0;
    const waitFor = (predicate, ms = 20000, what = 'a report') => {
      const found = reports.find(predicate);
      if (found) return Promise.resolve(found);
      let listener;
      return withTimeout(
        new Promise((resolve) => {
          listener = (report) => predicate(report) && resolve(report);
          listeners.add(listener);
        }),
        ms,
        what,
      ).finally(() => listeners.delete(listener));
    };
    const send = async (command, ms = 20000) => {
      await connected;
      const id = ++nextId;
      const reply = waitFor((r) => r.reply === id, ms, `the reply to ${JSON.stringify(command)}`);
      connection.write(`${JSON.stringify({ ...command, id })}\n`);
      const answer = await reply;
      if (answer.error) throw new Error(`stand-in: ${answer.error} (${JSON.stringify(command)})`);
      return answer;
    };

    // A document of the page, played by the bridge script the shell injected last (into the
    // web view it made last).
    const isBridge = (r) => r.call === 'AddScriptToExecuteOnDocumentCreated' && r.value.includes("'qorvelHost'");
    const openDocument = async ({ top = true, origin = HOST, source = `${origin}/index.html` } = {}) => {
      await waitFor(isBridge);
      const script = reports.findLast(isBridge).value;
      const messageListeners = [];
      const window = {
        crypto: globalThis.crypto,
        location: { origin },
        addEventListener: () => {}, // no clicks here: the tests post the script's notes themselves
        chrome: {
          webview: {
            postMessage: (text) => {
              send({ do: 'message', source, text });
            },
            addEventListener: (type, l) => type === 'message' && messageListeners.push(l),
          },
        },
      };
      window.window = window;
      window.top = top ? window : {};
      vm.runInContext(script, vm.createContext(window));
      const listener = (report) => {
        if (report.call === 'PostWebMessageAsJson') {
          const data = JSON.parse(report.value);
          for (const l of messageListeners) l({ data });
        }
      };
      listeners.add(listener);
      cleanups.push(() => listeners.delete(listener));
      const invoke = (command, args, ms = 30000) =>
        withTimeout(window.qorvelHost.invoke(command, args), ms, `the answer to ${command}`);
      return { window, invoke };
    };

    return {
      reports,
      timeOf: (report) => arrivedAt.get(report),
      send,
      waitFor,
      reportedSince: (mark, call) => (r) => reports.indexOf(r) >= mark && r.call === call,
      openDocument,
      opened,
      stderr: () => stderr,
      exit,
      startAgain, // the program started once more, as a second start: its exit code
      connections: () => connections,
      display: xvfb.display,
      dir,
      stop,
      // The web view exists and the shell has asked for the page.
      ready: () => waitFor((r) => r.call === 'Navigate', 60000, 'the first navigation'),
    };
  } catch (error) {
    await stop();
    throw error;
  }
}
