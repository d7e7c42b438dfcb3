// Duration of one Opus packet read from its TOC byte (RFC 6716, section 3.1).
// WebKit stamps encoded chunks with the timing of the input buffer rather
// than of the packet, so packet timing has to come from the packet itself.

const SILK_MS = [10, 20, 40, 60];
const HYBRID_MS = [10, 20];
const CELT_MS = [2.5, 5, 10, 20];

/** Duration of the packet in microseconds; 0 for an empty or malformed packet. */
export function opusPacketDurationUs(packet: Uint8Array): number {
  const toc = packet[0];
  if (toc === undefined) return 0;
  const config = toc >> 3;
  const frameMs =
    config < 12 ? SILK_MS[config % 4]! : config < 16 ? HYBRID_MS[config % 2]! : CELT_MS[config % 4]!;
  let frames: number;
  switch (toc & 3) {
    case 0:
      frames = 1;
      break;
    case 1:
    case 2:
      frames = 2;
      break;
    default: {
      const count = packet[1];
      if (count === undefined) return 0;
      frames = count & 0x3f;
    }
  }
  return Math.round(frames * frameMs * 1000);
}
