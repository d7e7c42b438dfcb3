// Checks on the evidence the client uploads: screen PNGs, webcam JPEGs and audio clips.

import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { jpegSize } from './jpeg.mjs';
import { decodePng } from './png.mjs';

const run = promisify(execFile);

/** The bytes of an `image` field: a data URL of `type` whose "+" travel as "%2B". */
export function imageBytes(field, type) {
  const prefix = `data:${type};base64,`;
  if (!field.startsWith(prefix)) throw new Error(`not a ${type} data URL: ${field.slice(0, 40)}`);
  if (field.includes('+')) throw new Error('a raw "+" in the image field');
  const base64 = field.slice(prefix.length).replaceAll('%2B', '+');
  if (!/^[A-Za-z0-9+/]*={0,2}$/.test(base64)) throw new Error('the image field is not padded standard base64');
  return Buffer.from(base64, 'base64');
}

/**
 * Decodes a screen capture and counts the pixels outside `exclude` ({x, y, width, height})
 * that differ from `background` ([r, g, b], opaque).
 */
export function screenCapture(field, exclude, background) {
  const png = decodePng(imageBytes(field, 'image/png'));
  let differing = 0;
  let example = null;
  for (let y = 0; y < png.height; y += 1) {
    const insideRows = y >= exclude.y && y < exclude.y + exclude.height;
    for (let x = 0; x < png.width; x += 1) {
      if (insideRows && x >= exclude.x && x < exclude.x + exclude.width) continue;
      const i = (y * png.width + x) * 4;
      const p = png.rgba;
      if (p[i] !== background[0] || p[i + 1] !== background[1] || p[i + 2] !== background[2] || p[i + 3] !== 255) {
        differing += 1;
        example ??= { x, y, rgba: [p[i], p[i + 1], p[i + 2], p[i + 3]] };
      }
    }
  }
  return { width: png.width, height: png.height, differing, example };
}

export function webcamStill(field) {
  return jpegSize(imageBytes(field, 'image/jpeg'));
}

/** The bytes of an `audio` field: bare base64, URL-encoded. */
function audioBytes(field) {
  const base64 = decodeURIComponent(field);
  if (!/^[A-Za-z0-9+/]*={0,2}$/.test(base64)) throw new Error('the audio field is not bare base64');
  return Buffer.from(base64, 'base64');
}

/** Runs `use(file)` on `bytes` written to a temporary file named `name`, removed after. */
async function withTemporaryFile(bytes, name, use) {
  const dir = mkdtempSync(path.join(tmpdir(), 'qorvel-evidence-'));
  try {
    const file = path.join(dir, name);
    writeFileSync(file, bytes);
    return await use(file);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** What ffprobe makes of an `audio` field: {format, codecs, seconds}. */
export function audioClip(field) {
  return withTemporaryFile(audioBytes(field), 'clip.webm', async (file) => {
    const { stdout } = await run('ffprobe', [
      '-v', 'error', '-of', 'json',
      '-show_entries', 'format=format_name:stream=codec_name:packet=pts_time,duration_time',
      file,
    ]);
    const probe = JSON.parse(stdout);
    const packets = probe.packets ?? [];
    const last = packets.at(-1);
    return {
      format: probe.format?.format_name,
      codecs: (probe.streams ?? []).map((s) => s.codec_name),
      seconds: last ? Number(last.pts_time) + Number(last.duration_time ?? 0) : 0,
    };
  });
}

/** An `audio` field decoded by ffmpeg to mono samples in [-1, 1] at `rate` Hz. */
export function audioSamples(field, rate = 48000) {
  return withTemporaryFile(audioBytes(field), 'clip.webm', async (file) => {
    const { stdout } = await run(
      'ffmpeg',
      ['-v', 'error', '-i', file, '-f', 's16le', '-ac', '1', '-ar', String(rate), '-'],
      { encoding: 'buffer', maxBuffer: 64 * 1024 * 1024 },
    );
    const pcm = new Int16Array(stdout.buffer, stdout.byteOffset, stdout.length >> 1);
    return Float32Array.from(pcm, (v) => v / 32768);
  });
}

/** A webcam still decoded by ffmpeg: {width, height, rgb} (3 bytes a pixel, rows top down). */
export function webcamPixels(field) {
  const bytes = imageBytes(field, 'image/jpeg');
  const { width, height } = jpegSize(bytes);
  return withTemporaryFile(bytes, 'still.jpg', async (file) => {
    const { stdout } = await run(
      'ffmpeg',
      ['-v', 'error', '-i', file, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
      { encoding: 'buffer', maxBuffer: 64 * 1024 * 1024 },
    );
    return { width, height, rgb: stdout };
  });
}
