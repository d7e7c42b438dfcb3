// A web-service call's request body in its encoding, with the number of bytes it puts on the
// wire (what the uplink estimate and the evidence budget count).

export type Encoding = 'form' | 'multipart';
export type Fields = ReadonlyArray<readonly [name: string, value: unknown]>;

export interface RequestBody {
  /** The part of fetch's init that carries the body. */
  init: Pick<RequestInit, 'body' | 'headers'>;
  bytes: number;
}

// Blink's and WebKit's boundaries ("----WebKitFormBoundary" and 16 characters) are this long;
// other engines' are about as long.
const BOUNDARY_LENGTH = 38;
const PART_HEAD = 'Content-Disposition: form-data; name=""\r\n\r\n'.length;

function utf8Length(text: string): number {
  // eslint-disable-next-line no-control-regex
  return /^[\x00-\x7f]*$/.test(text) ? text.length : new TextEncoder().encode(text).length;
}

/** The size of the multipart/form-data body of `fields`: each part's framing and value, and the end. */
export function multipartBytes(fields: Fields): number {
  let bytes = 2 + BOUNDARY_LENGTH + 4; // "--" boundary "--\r\n"
  for (const [name, value] of fields) {
    // "--" boundary "\r\n", the part's head, the value, "\r\n"
    bytes += 2 + BOUNDARY_LENGTH + 2 + PART_HEAD + utf8Length(name) + utf8Length(String(value)) + 2;
  }
  return bytes;
}

export function requestBody(encoding: Encoding, fields: Fields): RequestBody {
  if (encoding === 'form') {
    const params = new URLSearchParams();
    for (const [name, value] of fields) params.append(name, String(value));
    const body = params.toString();
    return { init: { headers: { 'Content-Type': 'application/x-www-form-urlencoded' }, body }, bytes: body.length };
  }
  // The browser supplies the multipart type with its boundary.
  const form = new FormData();
  for (const [name, value] of fields) form.append(name, String(value));
  return { init: { body: form }, bytes: multipartBytes(fields) };
}
