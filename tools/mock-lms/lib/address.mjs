import net from 'node:net';

/**
 * The caller's address written the way Moodle writes it: IPv4 as a dotted
 * quad (an IPv4-mapped IPv6 address is unwrapped), IPv6 uncompressed, lower
 * case, each group without leading zeros ("::1" -> "0:0:0:0:0:0:0:1").
 */
export function moodleAddress(address) {
  let text = String(address ?? '');
  const zone = text.indexOf('%');
  if (zone >= 0) text = text.slice(0, zone);
  const family = net.isIP(text);
  if (family === 4) return text;
  if (family !== 6) return null;
  const mapped = /^::ffff:(\d+\.\d+\.\d+\.\d+)$/i.exec(text);
  if (mapped) return mapped[1];
  let [head, tail] = text.includes('::') ? text.split('::') : [text, undefined];
  const groups = (part) => (part ? part.split(':') : []);
  const expandV4 = (list) => {
    const last = list[list.length - 1];
    if (last && last.includes('.')) {
      const b = last.split('.').map(Number);
      list.splice(-1, 1, ((b[0] << 8) | b[1]).toString(16), ((b[2] << 8) | b[3]).toString(16));
    }
    return list;
  };
  let left = groups(head);
  let right = tail === undefined ? [] : expandV4(groups(tail));
  if (tail === undefined) left = expandV4(left);
  const fill = tail === undefined ? [] : new Array(8 - left.length - right.length).fill('0');
  return [...left, ...fill, ...right].map((g) => parseInt(g, 16).toString(16)).join(':');
}
