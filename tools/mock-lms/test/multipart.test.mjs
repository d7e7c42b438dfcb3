import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { MultipartError, boundaryOf, parseMultipart } from '../lib/multipart.mjs';
import { moodleAddress } from '../lib/address.mjs';

const B = '----formdata-abc123';
const body = (...lines) => Buffer.from(lines.join('\r\n'));
const part = (name, value, extra = '') => [`--${B}`, `Content-Disposition: form-data; name="${name}"${extra}`, '', value];
const parse = (buf, type = `multipart/form-data; boundary=${B}`) =>
  parseMultipart(buf, type).map(({ name, value, filename }) => (filename === undefined ? [name, value] : [name, value, filename]));

describe('multipart parsing', () => {
  it('reads what a real FormData serialises, in order and byte for byte', async () => {
    const form = new FormData();
    const values = [['wstoken', 'abc'], ['image', 'data:image/png;base64,AB%2BC/D=='], ['empty', ''], ['text', 'línea 1\r\nlínea 2 ñ €']];
    for (const [k, v] of values) form.append(k, v);
    const request = new Request('http://x.invalid/', { method: 'POST', body: form });
    const buf = Buffer.from(await request.arrayBuffer());
    assert.deepEqual(parse(buf, request.headers.get('content-type')), values);
  });

  const cases = [
    ['a value holding the boundary text without CRLF before it', body(...part('a', `x--${B}y`), `--${B}--`, ''), [['a', `x--${B}y`]]],
    ['escaped quote and newline in a name', body(...part('we%22ird%0Aname', 'v'), `--${B}--`), [['we"ird\nname', 'v']]],
  ];
  for (const [label, input, expected] of cases) {
    it(label, () => assert.deepEqual(parse(input), expected));
  }

  it('keeps the filename of a file part', () => {
    const buf = body(`--${B}`, 'Content-Disposition: form-data; name="f"; filename="a.txt"', 'Content-Type: text/plain', '', 'bytes', `--${B}--`);
    assert.deepEqual(parse(buf), [['f', 'bytes', 'a.txt']]);
  });

  it('takes a quoted boundary parameter', () => {
    assert.equal(boundaryOf('multipart/form-data; charset=utf-8; boundary="a b"'), 'a b');
  });

  const malformed = [
    ['no boundary parameter', body(...part('a', 'v'), `--${B}--`), 'multipart/form-data'],
    ['missing closing delimiter', body(...part('a', 'v')), undefined],
    ['part without a name', body(`--${B}`, 'Content-Disposition: form-data', '', 'v', `--${B}--`), undefined],
    ['header block never ends', body(`--${B}`, 'Content-Disposition: form-data; name="a"'), undefined],
    ['garbage before the first boundary', Buffer.concat([Buffer.from('junk\r\n'), body(...part('a', 'v'), `--${B}--`)]), undefined],
  ];
  for (const [label, input, type] of malformed) {
    it(`refuses ${label}`, () => assert.throws(() => parse(input, type), MultipartError));
  }
});

describe('caller address as Moodle writes it', () => {
  const table = [
    ['127.0.0.1', '127.0.0.1'],
    ['::ffff:127.0.0.1', '127.0.0.1'],
    ['::ffff:10.1.2.3', '10.1.2.3'],
    ['::1', '0:0:0:0:0:0:0:1'],
    ['::', '0:0:0:0:0:0:0:0'],
    ['FE80::0A:1%eth0', 'fe80:0:0:0:0:0:a:1'],
    ['2001:DB8:0000:0:1::', '2001:db8:0:0:1:0:0:0'],
    ['2001:db8::', '2001:db8:0:0:0:0:0:0'],
    ['1::2:3.4.5.6', '1:0:0:0:0:2:304:506'],
    ['not an address', null],
  ];
  for (const [input, expected] of table) {
    it(`${input} -> ${expected}`, () => assert.equal(moodleAddress(input), expected));
  }
});
