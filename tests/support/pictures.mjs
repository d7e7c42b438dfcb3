// Test pictures for the capture tests: a pattern that shows any offset, swapped channel or
// lost row, its rectangles as the screen would give them, and decoding what capture_screen
// answers with a decoder independent of the one under test.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);
const PREFIX = 'data:image/png;base64,';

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

/** The rectangle `rect` ({left, top, width, height}) of `pattern` as opaque RGBA. */
export function patternRect(pattern, rect) {
  const out = Buffer.alloc(rect.width * rect.height * 4);
  for (let y = 0; y < rect.height; y += 1) {
    const from = ((rect.top + y) * pattern.width + rect.left) * 4;
    pattern.rgba.copy(out, y * rect.width * 4, from, from + rect.width * 4);
  }
  return out;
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
