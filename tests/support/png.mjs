// A small PNG decoder (8-bit greyscale, RGB, grey+alpha and RGBA; palette at 1, 2, 4 or 8 bits;
// no interlace) over node:zlib, enough to look at the pixels of a screen capture, exact or
// reduced to fewer colours.

import { inflateSync } from 'node:zlib';

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
const CHANNELS = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 };

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Palette indices of one unfiltered row packed `depth` bits each, most significant first.
function unpackIndices(row, width, depth) {
  if (depth === 8) return row;
  const out = Buffer.alloc(width);
  const perByte = 8 / depth;
  const mask = (1 << depth) - 1;
  for (let x = 0; x < width; x += 1) {
    const shift = 8 - depth * ((x % perByte) + 1);
    out[x] = (row[Math.floor(x / perByte)] >> shift) & mask;
  }
  return out;
}

/**
 * @returns {{width: number, height: number, rgba: Buffer, colourType: number, bitDepth: number}}
 *   4 bytes per pixel, rows top to bottom
 */
export function decodePng(bytes) {
  if (!bytes.subarray(0, 8).equals(SIGNATURE)) throw new Error('not a PNG');
  let offset = 8;
  let header = null;
  const data = [];
  let palette = null;
  let transparency = null;
  while (offset < bytes.length) {
    const length = bytes.readUInt32BE(offset);
    const type = bytes.toString('latin1', offset + 4, offset + 8);
    const body = bytes.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      header = {
        width: body.readUInt32BE(0),
        height: body.readUInt32BE(4),
        depth: body[8],
        colour: body[9],
        interlace: body[12],
      };
    } else if (type === 'PLTE') {
      palette = Buffer.from(body);
    } else if (type === 'tRNS') {
      transparency = Buffer.from(body);
    } else if (type === 'IDAT') {
      data.push(body);
    } else if (type === 'IEND') {
      break;
    }
    offset += 12 + length;
  }
  if (!header) throw new Error('PNG without IHDR');
  const { width, height, depth, colour, interlace } = header;
  const channels = CHANNELS[colour];
  const depthOk = colour === 3 ? [1, 2, 4, 8].includes(depth) : depth === 8;
  if (!depthOk || !channels || interlace !== 0) {
    throw new Error(`unsupported PNG: depth ${depth}, colour type ${colour}, interlace ${interlace}`);
  }
  if (colour === 3 && !palette) throw new Error('palette PNG without PLTE');
  const raw = inflateSync(Buffer.concat(data));
  // Filters work on bytes: a packed palette row is ceil(width * depth / 8) bytes, one per pixel step.
  const stride = colour === 3 ? Math.ceil((width * depth) / 8) : width * channels;
  if (raw.length < height * (stride + 1)) throw new Error('PNG data too short');
  const pixels = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y += 1) {
    const filter = raw[y * (stride + 1)];
    const source = y * (stride + 1) + 1;
    const row = y * stride;
    for (let x = 0; x < stride; x += 1) {
      const a = x >= channels ? pixels[row + x - channels] : 0;
      const b = y > 0 ? pixels[row - stride + x] : 0;
      const c = x >= channels && y > 0 ? pixels[row - stride + x - channels] : 0;
      const value = raw[source + x];
      let out;
      switch (filter) {
        case 0: out = value; break;
        case 1: out = value + a; break;
        case 2: out = value + b; break;
        case 3: out = value + ((a + b) >> 1); break;
        case 4: out = value + paeth(a, b, c); break;
        default: throw new Error(`bad PNG filter ${filter} in row ${y}`);
      }
      pixels[row + x] = out & 0xff;
    }
  }
  if (channels === 4) return { width, height, rgba: pixels, colourType: colour, bitDepth: depth };
  const rgba = Buffer.alloc(width * height * 4);
  if (colour === 3) {
    for (let y = 0; y < height; y += 1) {
      const indices = unpackIndices(pixels.subarray(y * stride, (y + 1) * stride), width, depth);
      for (let x = 0; x < width; x += 1) {
        const index = indices[x];
        if (index * 3 + 2 >= palette.length) throw new Error(`palette index ${index} past the palette in row ${y}`);
        const i = (y * width + x) * 4;
        palette.copy(rgba, i, index * 3, index * 3 + 3);
        rgba[i + 3] = transparency && index < transparency.length ? transparency[index] : 255;
      }
    }
    return { width, height, rgba, colourType: colour, bitDepth: depth };
  }
  for (let i = 0; i < width * height; i += 1) {
    const p = pixels.subarray(i * channels, (i + 1) * channels);
    const [r, g, b] = channels >= 3 ? [p[0], p[1], p[2]] : [p[0], p[0], p[0]];
    const alpha = channels === 4 ? p[3] : channels === 2 ? p[1] : 255;
    rgba.set([r, g, b, alpha], i * 4);
  }
  return { width, height, rgba, colourType: colour, bitDepth: depth };
}
