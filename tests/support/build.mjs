// Where the suites and benchmarks find the source tree and the build they run, and how they run
// the build's probes: small programs that answer in JSON, one value a line.

import { execFile, spawn } from 'node:child_process';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { promisify } from 'node:util';
import { exited, stopProcess, withTimeout } from './processes.mjs';

const run = promisify(execFile);

/** The source tree: QORVEL_SOURCE_DIR, else the one holding this file. */
export const sourceDir = path.resolve(process.env.QORVEL_SOURCE_DIR ?? path.join(import.meta.dirname, '../..'));

/**
 * The build folder: QORVEL_BUILD_DIR (CTest and the bench scripts set it), else the folder of
 * `preset` in the source tree, so a suite also runs by hand with `node --test`.
 */
export function buildDir(preset = 'debug') {
  return path.resolve(process.env.QORVEL_BUILD_DIR ?? path.join(sourceDir, 'build', preset));
}

/** A file of the Linux build, e.g. built('src', 'test_host', 'qorvel_test_host'). */
export const built = (...parts) => path.join(buildDir(), ...parts);

// Each line a probe prints is one JSON value; a line that is not is reported with its text.
function parseLine(line, program) {
  try {
    return JSON.parse(line);
  } catch {
    throw new Error(`${path.basename(program)} printed a line that is not JSON: ${line.slice(0, 200)}`);
  }
}

/** Runs a probe to its end; resolves with the values it printed, in order. */
export async function runProbe(program, args = [], { env = process.env, timeout = 120_000 } = {}) {
  const { stdout } = await run(program, args, { env, timeout, maxBuffer: 256 * 1024 * 1024 });
  return stdout
    .split('\n')
    .filter((line) => line.trim())
    .map((line) => parseLine(line, program));
}

/**
 * Starts a probe that answers one value for each line written to it, until its input ends.
 * ask(line) writes `line` and resolves with the answer to it (answers come in the order
 * asked); stop() ends its input and waits for it to end, stopping it by its pid after `graceMs`.
 */
export function startProbe(program, args = [], { env = process.env, answerMs = 120_000 } = {}) {
  const name = path.basename(program);
  const child = spawn(program, args, { env, stdio: ['pipe', 'pipe', 'inherit'] });
  child.stdin.on('error', () => {}); // it may have ended already; its answers tell
  const waiting = [];
  const lines = createInterface({ input: child.stdout });
  lines.on('line', (line) => {
    const next = waiting.shift();
    if (!next) return;
    try {
      next.resolve(parseLine(line, program));
    } catch (error) {
      next.reject(error);
    }
  });
  lines.on('close', () => {
    for (const next of waiting.splice(0)) next.reject(new Error(`${name} ended before answering`));
  });
  child.on('error', (error) => {
    for (const next of waiting.splice(0)) next.reject(error);
  });
  return {
    ask(line = '') {
      const answer = new Promise((resolve, reject) => waiting.push({ resolve, reject }));
      child.stdin.write(`${line}\n`);
      return withTimeout(answer, answerMs, `${name} answering ${line.slice(0, 120)}`);
    },
    async stop(graceMs = 10_000) {
      child.stdin.end();
      await withTimeout(exited(child), graceMs, `${name} ending`).catch(() => stopProcess(child));
    },
  };
}
