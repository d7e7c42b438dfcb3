// What the record tells of uploads on a slow line: each screenshot's size on the wire and PNG
// header, each body's size and arrival time, bodies cut off mid-upload, and the record read
// through the control socket.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import http from 'node:http';
import { after, before, beforeEach, describe, it } from 'node:test';
import { startMockLms } from '../../../tests/support/mock-lms.mjs';
import { waitFor } from '../../../tests/support/student-session.mjs';

const TOKEN = '0123456789abcdef0123456789abcdef';
const QUIZZES = { platforms: [{ path: '/a/moodle/', tokens: [TOKEN], quizzes: [] }] };
const SERVER = '/a/moodle/webservice/rest/server.php';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A PNG made by ImageMagick: `type` is its PNG writer (PNG24: RGB, PNG8: palette).
const png = (type, size) => execFileSync('convert', ['-size', size, 'plasma:', `${type}:-`]);
const imageField = (bytes) => `data:image/png;base64,${bytes.toString('base64').replaceAll('+', '%2B')}`;

function multipart(wsfunction, image) {
  const boundary = 'XyZ';
  const part = (name, value) => `--${boundary}\r\nContent-Disposition: form-data; name="${name}"\r\n\r\n${value}\r\n`;
  const fields = [['wstoken', TOKEN], ['wsfunction', wsfunction], ['moodlewsrestformat', 'json'], ['userid', '5'], ['quizid', '7'], ['image', image]];
  return {
    type: `multipart/form-data; boundary=${boundary}`,
    body: Buffer.from(fields.map(([n, v]) => part(n, v)).join('') + `--${boundary}--\r\n`, 'latin1'),
  };
}

// Sends `body` in `pieces` with `pauseMs` between them; `cutAfter` pieces, then the connection
// closes without the rest. Resolves with the status, or null for a cut-off body.
function upload(port, { type, body }, { pieces = 1, pauseMs = 0, cutAfter } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path: SERVER, method: 'POST', headers: { 'Content-Type': type, 'Content-Length': body.length } });
    req.on('response', (res) => (res.resume(), resolve(res.statusCode)));
    req.on('error', (error) => (cutAfter === undefined ? reject(error) : resolve(null)));
    (async () => {
      const size = Math.ceil(body.length / pieces);
      for (let i = 0; i < pieces; i += 1) {
        if (i === cutAfter) {
          req.destroy();
          return;
        }
        req.write(body.subarray(i * size, (i + 1) * size));
        if (pauseMs) await sleep(pauseMs);
      }
      req.end();
    })();
  });
}

describe('mock LMS record of uploads', () => {
  let lms;
  before(async () => {
    lms = await startMockLms({ config: QUIZZES, http: true });
  });
  after(() => lms.stop());
  beforeEach(() => lms.reset());

  it("records each screenshot's size on the wire and its PNG header", async () => {
    const rgb = png('PNG24', '40x30');
    const palette = png('PNG8', '20x10');
    const cases = [
      ['an RGB picture', imageField(rgb), { width: 40, height: 30, colour_type: 2, bit_depth: 8, png_bytes: rgb.length, complete: true }],
      ['a palette picture', imageField(palette), { width: 20, height: 10, colour_type: 3, png_bytes: palette.length, complete: true }],
      ['a picture without its end', imageField(rgb.subarray(0, rgb.length - 12)), { width: 40, complete: false }],
      ['no PNG', 'data:image/png;base64,AAAA', { error: 'no PNG header' }],
    ];
    for (const [, field] of cases) assert.equal(await upload(lms.port, multipart('qorvel_screens', field)), 200);
    const calls = await lms.calls();
    cases.forEach(([label, field, expected], i) => {
      const { picture } = calls[i];
      assert.equal(picture.wire_chars, field.length, label);
      for (const [key, value] of Object.entries(expected)) assert.equal(picture[key], value, `${label}: ${key}`);
    });
  });

  it('records how long a body took to arrive and how big it was', async () => {
    const sent = multipart('qorvel_webcam', 'data:image/jpeg;base64,' + 'A'.repeat(4000));
    assert.equal(await upload(lms.port, sent, { pieces: 4, pauseMs: 150 }), 200);
    const [call] = await lms.calls();
    assert.equal(call.body_bytes, sent.body.length);
    assert.ok(call.receive_ms >= 400, `received in ${call.receive_ms} ms`);
    assert.equal(call.picture, undefined);
  });

  it('keeps a body cut off mid-upload apart: no function ran, what it called and how much arrived', async () => {
    const sent = multipart('qorvel_screens', imageField(png('PNG24', '200x100')));
    assert.equal(await upload(lms.port, sent, { pieces: 4, pauseMs: 100, cutAfter: 2 }), null);
    const [call] = await waitFor(async () => ((await lms.calls()).length ? lms.calls() : null), 'the cut-off call recorded', 5000);
    assert.equal(call.wsfunction, null);
    assert.deepEqual(call.cut_off, { wsfunction: 'qorvel_screens', content_length: sent.body.length });
    assert.equal(call.body_bytes, 2 * Math.ceil(sent.body.length / 4));
    assert.deepEqual(await lms.students(), []);
  });

  it('answers the same record on loopback TCP as on its control socket', async () => {
    await upload(lms.port, multipart('qorvel_screens', imageField(png('PNG24', '4x4'))));
    const overTcp = await (await fetch(`http://127.0.0.1:${lms.port}/__mock/calls`)).json();
    assert.deepEqual(overTcp, await lms.calls());
    assert.equal(overTcp.length, 1);
  });
});
