import assert from 'node:assert/strict';
import https from 'node:https';
import { after, before, beforeEach, describe, it } from 'node:test';
import { startMockLms } from '../../../tests/support/mock-lms.mjs';
import { waitFor } from '../../../tests/support/student-session.mjs';

const TOKEN = '0123456789abcdef0123456789abcdef';
const OTHER = 'fedcba9876543210fedcba9876543210';
const QUIZZES = {
  platforms: [
    { path: '/a/moodle/', tokens: [TOKEN], quizzes: [{ quizid: 7, switches: { ip: 1, camera: '0' }, students: [{ access_code: 'OK', userid: 5 }] }] },
    { path: '/b/moodle/', tokens: [OTHER], quizzes: [] },
  ],
};

function formBody(fields) {
  return { headers: { 'Content-Type': 'application/x-www-form-urlencoded' }, body: new URLSearchParams(fields).toString() };
}
function multipartBody(fields) {
  const form = new FormData();
  for (const [k, v] of fields) form.append(k, v);
  return { body: form };
}
const envelope = (wsfunction, token = TOKEN) => [['wstoken', token], ['wsfunction', wsfunction], ['moodlewsrestformat', 'json']];

describe('mock LMS over HTTP', () => {
  let lms;
  const post = (fields, { platform = '/a/moodle/', encode = formBody, host, signal } = {}) =>
    fetch(lms.baseUrl(platform, host) + 'webservice/rest/server.php', { method: 'POST', ...encode(fields), signal });

  before(async () => {
    lms = await startMockLms({ config: QUIZZES, http: true });
  });
  after(() => lms.stop());
  beforeEach(() => lms.reset());

  describe('answers Moodle error objects with status 200', () => {
    const cases = [
      ['no wstoken', [['wsfunction', 'block_qorvel_getip'], ['moodlewsrestformat', 'json'], ['userid', '5']], 'invalidtoken', 'Invalid token - token not found'],
      ['the two-character placeholder', [...envelope('block_qorvel_getip', '--'), ['userid', '5']], 'invalidtoken'],
      ["another platform's token", [...envelope('block_qorvel_getip', OTHER), ['userid', '5']], 'invalidtoken'],
      ['an unknown function', [...envelope('core_webservice_get_site_info')], 'invalidrecord'],
      ['a missing field', [...envelope('qorvel_ip'), ['userid', '5'], ['quizid', '7'], ['moodle_ip', 'x']], 'invalidparameter'],
      ['a non-integer userid', [...envelope('block_qorvel_getip'), ['userid', 'undefined']], 'invalidparameter'],
      ['an unexpected field', [...envelope('block_qorvel_getip'), ['userid', '5'], ['quizid', '7']], 'invalidparameter'],
      ['an unknown access code', [...envelope('block_qorvel_get_userinfo'), ['token', 'ok']], 'invalidaccesscode'],
      ['an empty access code', [...envelope('block_qorvel_get_userinfo'), ['token', '']], 'invalidaccesscode'],
    ];
    for (const [label, fields, errorcode, message] of cases) {
      it(label, async () => {
        const res = await post(fields);
        assert.equal(res.status, 200);
        assert.equal(res.headers.get('access-control-allow-origin'), '*');
        const answer = await res.json();
        assert.equal(answer.errorcode, errorcode);
        assert.equal(typeof answer.exception, 'string');
        if (message) assert.equal(answer.message, message);
      });
    }
  });

  it('answers XML unless the call asks for JSON, like Moodle', async () => {
    const res = await post([['wstoken', TOKEN], ['wsfunction', 'block_qorvel_getip'], ['userid', '5']]);
    assert.match(await res.text(), /^<\?xml/);
  });

  it('logs in with config as text holding JSON and records every function decoded, in order', async () => {
    const login = await (await post([...envelope('block_qorvel_get_userinfo'), ['token', 'OK']])).json();
    assert.equal(login.info.userid, 5);
    assert.deepEqual(JSON.parse(login.config), { quizid: 7, ip: 1, camera: '0' });
    const image = 'data:image/png;base64,iVBO%2Bw0/KG==';
    const sent = [
      [formBody, [...envelope('set_update_connect_moodle_qorvel'), ['userid', '5'], ['quizid', '7'], ['token', login.info.key], ['status_connection', '{"ip":true}']]],
      [formBody, [...envelope('block_qorvel_getip'), ['userid', '5']]],
      [multipartBody, [...envelope('qorvel_ip'), ['userid', '5'], ['quizid', '7'], ['moodle_ip', '127.0.0.1'], ['qv_ip', 'null']]],
      [multipartBody, [...envelope('qorvel_webcam'), ['userid', '5'], ['quizid', '7'], ['image', image.replace('png', 'jpeg')]]],
      [multipartBody, [...envelope('qorvel_screens'), ['userid', '5'], ['quizid', '7'], ['image', image]]],
      [multipartBody, [...envelope('qorvel_audio'), ['userid', '5'], ['quizid', '7'], ['audio', encodeURIComponent('GkXf+o/=')]]],
    ];
    for (const [encode, fields] of sent) {
      const answer = await (await post(fields, { encode })).json();
      assert.equal(answer.exception, undefined, JSON.stringify(answer));
    }
    const calls = await lms.calls();
    assert.deepEqual(
      calls.slice(1).map((c) => [c.encoding, c.fields]),
      sent.map(([encode, fields]) => [encode === formBody ? 'form' : 'multipart', fields]),
    );
    assert.deepEqual((await lms.calls(calls[2].seq)).map((c) => c.seq), calls.slice(3).map((c) => c.seq));
    const [student] = await lms.students();
    assert.equal(student.heartbeat.key_known, true);
    assert.deepEqual(student.heartbeat.status_connection, { ip: true });
    assert.equal(student.screen.data_url, 'data:image/png;base64,iVBO+w0/KG==');
    assert.equal(student.audio.data_url, 'data:audio/webm;base64,GkXf+o/=');
  });

  it('reports the caller address in both lookups, per loopback family', async () => {
    for (const [host, expected] of [['127.0.0.1', '127.0.0.1'], ['[::1]', '0:0:0:0:0:0:0:1']]) {
      const getip = await (await post([...envelope('block_qorvel_getip'), ['userid', '5']], { host })).json();
      assert.deepEqual(getip, { ip: expected });
      const plain = await fetch(lms.baseUrl('/b/moodle/', host) + 'blocks/qorvel/get_ip.php');
      assert.match(plain.headers.get('content-type'), /^text\/plain/);
      assert.equal(await plain.text(), expected);
    }
  });

  it('approves no request headers in a preflight', async () => {
    const res = await fetch(lms.baseUrl('/a/moodle/') + 'webservice/rest/server.php', {
      method: 'OPTIONS',
      headers: { 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': 'x-custom' },
    });
    assert.equal(res.headers.get('access-control-allow-origin'), '*');
    assert.equal(res.headers.get('access-control-allow-headers'), null);
    assert.equal((await lms.calls())[0].method, 'OPTIONS');
  });

  describe('faults', () => {
    const getip = [...envelope('block_qorvel_getip'), ['userid', '5']];
    const cases = [
      ['down', {}, async (p) => assert.rejects(p)],
      ['nonjson', {}, async (p) => assert.throws(() => JSON.parse(p.text), SyntaxError)],
      ['status500', {}, async (p) => (assert.equal(p.status, 500), assert.deepEqual(JSON.parse(p.text), { ip: '127.0.0.1' }))],
      ['error', {}, async (p) => (assert.equal(p.status, 200), assert.equal(JSON.parse(p.text).errorcode, 'servicefault'))],
      ['nocors', {}, async (p) => (assert.equal(p.cors, null), assert.deepEqual(JSON.parse(p.text), { ip: '127.0.0.1' }))],
      ['slow', { delay_ms: 300 }, async (p) => (assert.ok(p.elapsed >= 290, `took ${p.elapsed} ms`), assert.equal(p.status, 200))],
    ];
    const answered = async (fields) => {
      const start = Date.now();
      const res = await post(fields, { host: '127.0.0.1' });
      return { status: res.status, cors: res.headers.get('access-control-allow-origin'), text: await res.text(), elapsed: Date.now() - start };
    };
    for (const [mode, extra, check] of cases) {
      it(mode, async () => {
        await lms.fault({ mode, ...extra, functions: ['block_qorvel_getip'] });
        await check(mode === 'down' ? post(getip, { host: '127.0.0.1' }) : await answered(getip));
        // Functions outside the list are untouched.
        const other = await (await post([...envelope('block_qorvel_get_userinfo'), ['token', 'OK']])).json();
        assert.equal(other.info.userid, 5);
      });
    }

    it('without a function list hits every call, and reset ends it', async () => {
      await lms.fault({ mode: 'nonjson' });
      assert.match(await (await fetch(lms.baseUrl('/a/moodle/') + 'blocks/qorvel/get_ip.php')).text(), /^<html>/);
      await lms.reset();
      assert.deepEqual(await (await post(getip, { host: '127.0.0.1' })).json(), { ip: '127.0.0.1' });
    });

    it('refuses an unknown mode', async () => {
      await assert.rejects(lms.fault({ mode: 'sideways' }), /400/);
    });
  });

  it('stalls: reads and records every call, holds the answers, sends them when the stall ends', async () => {
    const getip = [...envelope('block_qorvel_getip'), ['userid', '5']];
    const recorded = async (n) => ((await lms.calls()).length >= n ? lms.calls() : null);
    await lms.stall(true);
    let answered = 0;
    const kept = post(getip, { host: '127.0.0.1' }).then(async (res) => (answered++, res.json()));
    await waitFor(() => recorded(1), 'the first call recorded', 5000);
    const gaveUp = new AbortController();
    const abandoned = post(getip, { host: '127.0.0.1', signal: gaveUp.signal }).catch((error) => error.name);
    await waitFor(() => recorded(2), 'both calls recorded', 5000);
    assert.deepEqual((await lms.calls()).map((c) => [c.wsfunction, c.held]), [['block_qorvel_getip', true], ['block_qorvel_getip', true]]);
    assert.equal(answered, 0);
    gaveUp.abort();
    assert.equal(await abandoned, 'AbortError');
    // The closed connection reaches the server a moment after the client gives up.
    await waitFor(async () => (await lms.calls())[1].abandoned, 'the second call marked abandoned', 5000);
    assert.deepEqual(await lms.stall(false), { stalled: false, held: 0 });
    assert.deepEqual(await kept, { ip: '127.0.0.1' });
    assert.equal((await lms.calls())[0].abandoned, undefined);
    // Answers flow again at once.
    assert.deepEqual(await (await post(getip, { host: '127.0.0.1' })).json(), { ip: '127.0.0.1' });
  });
});

describe('mock LMS on a slow uplink', () => {
  let lms;
  before(async () => {
    lms = await startMockLms({ config: QUIZZES, http: true, readBps: 1_000_000 });
  });
  after(() => lms.stop());

  it('reads bodies at the set rate over all connections together', async () => {
    // Two 100 kB bodies at once: 1.6 Mbit in all, 1.6 s at 1 Mbit/s.
    const screen = [...envelope('qorvel_screens'), ['userid', '5'], ['quizid', '7'], ['image', 'A'.repeat(100_000)]];
    const start = Date.now();
    const send = () => fetch(lms.baseUrl('/a/moodle/', '127.0.0.1') + 'webservice/rest/server.php', { method: 'POST', ...multipartBody(screen) });
    const answers = await Promise.all([send(), send()]);
    const elapsed = Date.now() - start;
    assert.ok(answers.every((a) => a.status === 200));
    assert.ok(elapsed >= 1500 && elapsed < 5000, `took ${elapsed} ms`);
  });
});

describe('mock LMS over HTTPS', () => {
  let lms;
  before(async () => {
    lms = await startMockLms({ config: QUIZZES });
  });
  after(() => lms.stop());

  it('is trusted through its own certificate for every loopback name', async () => {
    for (const host of ['localhost', '127.0.0.1', '::1']) {
      const text = await new Promise((resolve, reject) => {
        https
          .get({ host, port: lms.port, path: '/a/moodle/blocks/qorvel/get_ip.php', ca: lms.certPem }, (res) => {
            let body = '';
            res.on('data', (d) => (body += d));
            res.on('end', () => resolve(body));
          })
          .on('error', reject);
      });
      assert.match(text, /^(127\.0\.0\.1|0:0:0:0:0:0:0:1)$/, host);
    }
  });
});
