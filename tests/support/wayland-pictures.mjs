// Known pictures on a Wayland output, and decoding the data URLs that capture_screen answers.

import { execFile } from 'node:child_process';
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import assert from 'node:assert/strict';

const run = promisify(execFile);
const PREFIX = 'data:image/png;base64,';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Every pixel differs from its neighbours in all three channels, so an offset, a swapped
// channel or a lost row shows up as a mismatch. rgb: the file's bytes; rgba: opaque RGBA.
export function makePattern(width, height, seed = 0) {
  const rgb = Buffer.alloc(width * height * 3);
  const rgba = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const i = y * width + x;
      const pixel = [(x * 7 + y + seed) & 255, (y * 5 + x * 3) & 255, (x * y + 11 + seed * 3) & 255];
      rgb.set(pixel, i * 3);
      rgba.set([...pixel, 255], i * 4);
    }
  }
  return { width, height, rgb, rgba };
}

/** Writes `pattern` as a PNG file in `dir` (readable by the compositor's user). */
export async function writePatternPng(pattern, dir, name = 'pattern') {
  const ppm = path.join(dir, `${name}.ppm`);
  const png = path.join(dir, `${name}.png`);
  writeFileSync(ppm, Buffer.concat([Buffer.from(`P6\n${pattern.width} ${pattern.height}\n255\n`), pattern.rgb]));
  await run('convert', [ppm, png]);
  chmodSync(png, 0o644);
  return png;
}

// ImageMagick decodes, independently of the writer under test.
export async function decodeDataUrl(url) {
  assert.ok(url.startsWith(PREFIX), url.slice(0, 60));
  const base64 = url.slice(PREFIX.length);
  assert.equal(base64.length % 4, 0);
  assert.match(base64, /^[A-Za-z0-9+/]*={0,2}$/);
  const dir = mkdtempSync('/tmp/qorvel-decode-');
  try {
    const file = path.join(dir, 'answer.png');
    writeFileSync(file, Buffer.from(base64, 'base64'));
    const { stdout: size } = await run('identify', ['-format', '%w %h', file]);
    const [width, height] = size.split(' ').map(Number);
    const { stdout: rgba } = await run('convert', [file, '-depth', '8', 'rgba:-'], {
      encoding: 'buffer',
      maxBuffer: 256 * 1024 * 1024,
    });
    return { width, height, rgba };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** The output's pixels as the compositor has them (grim), RGBA. */
export async function outputPixels(session) {
  const { stdout } = await run('sh', ['-c', 'grim -t ppm - | convert ppm:- -depth 8 rgba:-'], {
    env: session.env,
    encoding: 'buffer',
    maxBuffer: 256 * 1024 * 1024,
  });
  return stdout;
}

/** Shows `pattern` as the output's background (swaybg, centred: no scaling) and waits for it. */
export async function showPicture(session, pattern, width, height, ms = 20000) {
  const file = await writePatternPng(pattern, session.base);
  await showPng(session, file, width, height, pattern.rgba, ms);
  return file;
}

/**
 * Shows the PNG `file` as the output's background and waits until the output shows `rgba`
 * (by default the file's own pixels, opaque).
 */
export async function showPng(session, file, width, height, rgba, ms = 20000) {
  const expected = rgba ?? (await run('convert', [file, '-alpha', 'off', '-depth', '8', 'rgba:-'], {
    encoding: 'buffer',
    maxBuffer: 256 * 1024 * 1024,
  })).stdout;
  chmodSync(file, 0o644);
  await session.swaymsg('output', 'HEADLESS-1', 'bg', file, 'center');
  const deadline = Date.now() + ms;
  for (;;) {
    const pixels = await outputPixels(session).catch(() => Buffer.alloc(0));
    if (pixels.length === width * height * 4 && pixels.equals(expected)) return;
    if (Date.now() > deadline) throw new Error('the picture did not appear on the Wayland output');
    await sleep(100);
  }
}
