// @vitest-environment node
// Node's Request serialises FormData as browsers do, with a boundary of its own length.
import { describe, expect, it } from 'vitest';
import { requestBody, type Fields } from './requestBody';

const BROWSER_BOUNDARY = 38; // "----WebKitFormBoundary" and 16 characters

async function serialised(init: RequestInit) {
  const request = new Request('https://lms.example/', { method: 'POST', ...init });
  const boundary = /boundary=(.+)$/.exec(request.headers.get('content-type') ?? '')?.[1] ?? '';
  return { bytes: new TextEncoder().encode(await request.text()).length, boundary };
}

describe('requestBody counts the bytes it puts on the wire', () => {
  const fields: Fields = [
    ['wstoken', 'a1b2'],
    ['wsfunction', 'qorvel_screens'],
    ['userid', 1007],
    ['image', 'data:image/png;base64,iVB%2BRw0/KGgo='],
    ['qv_ip', 'ñandú'],
    ['empty', ''],
  ];

  it('multipart: every part and the closing boundary, as the browser frames them', async () => {
    const body = requestBody('multipart', fields);
    const real = await serialised(body.init);
    // The same framing with a boundary of a browser's length.
    expect(body.bytes).toBe(real.bytes + (fields.length + 1) * (BROWSER_BOUNDARY - real.boundary.length));
  });

  it('form: the encoded body', async () => {
    const body = requestBody('form', fields);
    expect(body.bytes).toBe((await serialised(body.init)).bytes);
  });
});
