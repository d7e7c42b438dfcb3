// The harness's PNG decoder against ImageMagick's, on the kinds of file a screenshot may be:
// exact (RGB, RGBA) or reduced to a palette of 256, 16, 4 or 2 colours.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { test } from 'node:test';
import { decodePng } from './png.mjs';

const SIZE = '37x23'; // odd widths leave packed rows with spare bits
const magick = (args, input) => execFileSync('convert', args, { input, maxBuffer: 64 * 1024 * 1024 });

test('decodes every kind of screenshot file to the pixels ImageMagick sees', () => {
  const cases = [
    ['RGB', ['PNG24:-'], 2, 8],
    ['RGBA', ['-alpha', 'set', '-channel', 'A', '-evaluate', 'set', '60%', '+channel', 'PNG32:-'], 6, 8],
    ['256 colours', ['-colors', '200', '-define', 'png:bit-depth=8', 'PNG8:-'], 3, 8],
    ['16 colours', ['-colors', '16', '-define', 'png:bit-depth=4', 'PNG8:-'], 3, 4],
    ['4 colours', ['-colors', '4', '-define', 'png:bit-depth=2', 'PNG8:-'], 3, 2],
    ['2 colours', ['-colors', '2', '-define', 'png:bit-depth=1', 'PNG8:-'], 3, 1],
  ];
  for (const [label, write, colourType, bitDepth] of cases) {
    const file = magick(['-size', SIZE, 'plasma:', ...write]);
    const png = decodePng(file);
    assert.deepEqual([png.colourType, png.bitDepth], [colourType, bitDepth], label);
    assert.deepEqual([png.width, png.height], [37, 23], label);
    const expected = magick(['png:-', '-depth', '8', 'rgba:-'], file);
    assert.ok(png.rgba.equals(expected), `${label}: pixels differ from ImageMagick's`);
  }
});
