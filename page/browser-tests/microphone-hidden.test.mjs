// The microphone card in Debian's Chromium while the window is hidden and shown again: the
// waveform has one open audio context at a time (each tick's stream brings its own and the
// last is closed), suspended while hidden, and the clips that reach the
// mock LMS stay whole 5 s WebM/Opus clips throughout. The page records with its own
// WebCodecs layer here, as on WebKitGTK, so the clips' own context runs beside the waveform's.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { decodeErrors, fieldsOf, pageDist, probe, startSession } from './monitoring-harness.mjs';

const PERIOD_MS = 5000;
let dist;
let tmp;

before(async () => {
  dist = await pageDist();
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'microphone-test-'));
});
after(() => {
  dist?.cleanup();
  if (tmp) fs.rmSync(tmp, { recursive: true, force: true });
});

// Counts every audio context the page makes. The clips' context asks for its own rate; the
// waveform's takes the engine's default.
function countContexts() {
  const Engine = window.AudioContext;
  window.__audioContexts = [];
  window.AudioContext = class extends Engine {
    constructor(options) {
      super(options);
      window.__audioContexts.push({ context: this, forClips: options?.sampleRate !== undefined });
    }
  };
}

// The web view reports a minimized window through the page's visibility.
function setVisibility(state) {
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => state });
  document.dispatchEvent(new Event('visibilitychange'));
}

// The states of the contexts not closed yet.
const contextStates = (page) =>
  page.evaluate(() => {
    const open = (forClips) =>
      window.__audioContexts
        .filter((c) => c.forClips === forClips && c.context.state !== 'closed')
        .map((c) => c.context.state);
    return { waveform: open(false), clips: open(true), made: window.__audioContexts.length };
  });

const audioUploads = async (lms) => (await lms.calls()).filter((c) => c.wsfunction === 'qorvel_audio').map(fieldsOf);

async function checkClip(fields, name) {
  const file = path.join(tmp, `${name}.webm`);
  fs.writeFileSync(file, Buffer.from(decodeURIComponent(fields.audio), 'base64'));
  const info = await probe(file);
  assert.match(info.format, /webm/, `${name}: ${info.format}`);
  assert.equal(info.codec, 'opus');
  assert.ok(Math.abs(info.duration - 5) < 0.3, `${name} lasts ${info.duration} s`);
  assert.equal(await decodeErrors(file), '');
}

describe('microphone card in Chromium, hidden and shown', () => {
  it('suspends the waveform context while hidden, keeps recording clips, and resumes when shown', async () => {
    const session = await startSession({ dist: dist.dir, forceFallback: true });
    const { page, lms } = session;
    try {
      await page.evaluate(countContexts);
      await session.login();
      await page.waitForTimeout(2 * PERIOD_MS);
      assert.deepEqual((await contextStates(page)).waveform, ['running']);

      const uploadsBefore = (await audioUploads(lms)).length;
      await page.evaluate(setVisibility, 'hidden');
      await page.waitForTimeout(3 * PERIOD_MS);
      const hidden = await contextStates(page);
      assert.deepEqual(hidden.waveform, ['suspended'], 'the ticks while hidden leave their context suspended');
      assert.ok(hidden.clips.length >= 1);
      assert.equal(hidden.clips.at(-1), 'running', 'the clips keep their own running context');
      const whileHidden = (await audioUploads(lms)).slice(uploadsBefore);
      assert.ok(whileHidden.length >= 2, `${whileHidden.length} clips uploaded while hidden`);
      for (const [i, fields] of whileHidden.entries()) await checkClip(fields, `hidden-${i}`);

      await page.evaluate(setVisibility, 'visible');
      // Resuming completes once the engine's audio thread runs again.
      await page.waitForFunction(() => window.__audioContexts.every((c) => c.context.state !== 'suspended'), null, {
        timeout: 1000,
      });
      // The waveform draws again at once: the canvas changes within the next second.
      const pictures = new Set();
      for (let i = 0; i < 10; i++) {
        pictures.add(await page.evaluate(() => document.querySelector('canvas').toDataURL()));
        await page.waitForTimeout(100);
      }
      assert.ok(pictures.size > 1, 'the waveform moves once shown');
      await page.waitForTimeout(PERIOD_MS);
      const end = await contextStates(page);
      assert.deepEqual(end.waveform, ['running'], 'one open waveform context, the earlier ones closed');
      assert.ok(end.made > 4, `a context per stream: ${end.made}`);
      assert.deepEqual(session.errors, []);
    } finally {
      await session.close();
    }
  });
});
