// What an uploaded picture is, read from its image field without decoding the pixels: the
// PNG header (size, colour type, bit depth) and whether the file ends with its IEND chunk.

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
const IEND = Buffer.from([0, 0, 0, 0, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82]);

/** The IHDR fields of a PNG's first bytes (at least 29), or null when they are not a PNG's. */
export function pngHeader(bytes) {
  if (bytes.length < 29 || !bytes.subarray(0, 8).equals(SIGNATURE)) return null;
  if (bytes.toString('latin1', 12, 16) !== 'IHDR') return null;
  return {
    width: bytes.readUInt32BE(16),
    height: bytes.readUInt32BE(20),
    bit_depth: bytes[24],
    colour_type: bytes[25],
    interlace: bytes[28],
  };
}

/**
 * An image field as the page sends it (a data URL whose "+" travel as "%2B"): its length on
 * the wire in characters, the PNG's size in bytes, its header, and whether it ends with IEND.
 */
export function pictureInfo(field) {
  const info = { wire_chars: field.length };
  const comma = field.indexOf(',');
  if (!field.startsWith('data:image/png;base64,')) return { ...info, error: `not a PNG data URL: ${field.slice(0, 40)}` };
  const base64 = field.slice(comma + 1).replaceAll('%2B', '+');
  if (base64.length % 4 !== 0) return { ...info, error: 'base64 not padded to groups of four' };
  const padding = base64.endsWith('==') ? 2 : base64.endsWith('=') ? 1 : 0;
  info.png_bytes = (base64.length / 4) * 3 - padding;
  // Whole groups of four characters only: the first 44 hold the header, the last 24 IEND.
  const header = pngHeader(Buffer.from(base64.slice(0, 44), 'base64'));
  if (!header) return { ...info, error: 'no PNG header' };
  const tail = Buffer.from(base64.slice(Math.max(0, base64.length - 24)), 'base64');
  return { ...info, ...header, complete: tail.subarray(tail.length - IEND.length).equals(IEND) };
}
