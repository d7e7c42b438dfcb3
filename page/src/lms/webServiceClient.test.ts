// @vitest-environment node
// Node's own fetch, Request and FormData serialise bodies the way browsers do,
// so the tests read back the exact bytes the client hands to fetch.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Platform } from '../settings/pageSettings';
import { isSwitchOn, parseUserInfo, type UserInfo } from './types';
import { CallDeadlineExceeded } from './callLane';
import { LmsException } from './moodleException';
import { WebServiceClient } from './webServiceClient';

const platform: Platform = { name: 'Moodle Virtual', url: 'https://lms.example/virtual/moodle/', token: 'a1b2' };
const user: UserInfo = { info: { userid: 1007, key: 'k+y/=' }, config: { quizid: 42 } };
const ENDPOINT = 'https://lms.example/virtual/moodle/webservice/rest/server.php';

interface Sent {
  url: string;
  init: RequestInit;
  contentType: string | null;
  body: string;
}

function answering(status: number, text: string) {
  const sent: Sent[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      const request = new Request(url, init);
      sent.push({ url, init, contentType: request.headers.get('content-type'), body: await request.text() });
      return new Response(text, { status });
    }),
  );
  return sent;
}

const form = (fields: [string, string][]) => new URLSearchParams(fields).toString();
function multipart(contentType: string | null, fields: [string, string][]) {
  const boundary = /^multipart\/form-data; boundary=(.+)$/.exec(contentType ?? '')?.[1];
  expect(boundary).toBeDefined();
  const parts = fields.map(([k, v]) => `--${boundary}\r\nContent-Disposition: form-data; name="${k}"\r\n\r\n${v}\r\n`);
  return `${parts.join('')}--${boundary}--\r\n`;
}
const envelope = (wsfunction: string): [string, string][] => [
  ['wstoken', 'a1b2'],
  ['wsfunction', wsfunction],
  ['moodlewsrestformat', 'json'],
];

afterEach(() => vi.unstubAllGlobals());

describe('WebServiceClient wire format', () => {
  const client = new WebServiceClient(platform);
  const image = 'data:image/png;base64,iVB+Rw0/KGgo=+=';
  const cases: [string, () => Promise<unknown>, 'form' | 'multipart', [string, string][]][] = [
    ['block_qorvel_get_userinfo', () => client.getUserInfo(' code with spaces & ñ '), 'form', [['token', ' code with spaces & ñ ']]],
    [
      'set_update_connect_moodle_qorvel',
      () => client.updateConnection(user, '{"ip":true,"camera":false}'),
      'form',
      [['userid', '1007'], ['quizid', '42'], ['token', 'k+y/='], ['status_connection', '{"ip":true,"camera":false}']],
    ],
    ['block_qorvel_getip', () => client.getIp(user), 'form', [['userid', '1007']]],
    [
      'qorvel_ip',
      () => client.sendIp(user, '10.0.0.5', null),
      'multipart',
      [['userid', '1007'], ['quizid', '42'], ['moodle_ip', '10.0.0.5'], ['qv_ip', 'null']],
    ],
    [
      'qorvel_webcam',
      () => client.sendWebcam(user, image.replace('png', 'jpeg')),
      'multipart',
      [['userid', '1007'], ['quizid', '42'], ['image', 'data:image/jpeg;base64,iVB%2BRw0/KGgo=%2B=']],
    ],
    [
      'qorvel_screens',
      () => client.sendScreen(user, image),
      'multipart',
      [['userid', '1007'], ['quizid', '42'], ['image', 'data:image/png;base64,iVB%2BRw0/KGgo=%2B=']],
    ],
    [
      'qorvel_audio',
      () => client.sendAudio(user, 'GkXf+o/Q=='),
      'multipart',
      [['userid', '1007'], ['quizid', '42'], ['audio', 'GkXf%2Bo%2FQ%3D%3D']],
    ],
  ];

  it.each(cases)('%s: envelope, fields in order, exact body', async (wsfunction, call, encoding, fields) => {
    const sent = answering(200, '{"info":{"userid":1007,"key":"x"},"config":"{\\"quizid\\":42}"}');
    await call();
    expect(sent).toHaveLength(1);
    const [{ url, init, contentType, body }] = sent as [Sent];
    expect(url).toBe(ENDPOINT);
    expect(init.method).toBe('POST');
    expect(init).not.toHaveProperty('credentials');
    const all = [...envelope(wsfunction), ...fields];
    if (encoding === 'form') {
      expect(init.headers).toEqual({ 'Content-Type': 'application/x-www-form-urlencoded' });
      expect(body).toBe(form(all));
    } else {
      expect(init).not.toHaveProperty('headers');
      expect(body).toBe(multipart(contentType, all));
    }
  });

  it('keeps text without "+", "/" or "=" as it is, and writes missing values as text', async () => {
    const sent = answering(200, '{}');
    await client.sendScreen(user, 'data:image/png;base64,AAAA');
    await client.sendAudio(user, 'AAAA');
    await client.sendIp(user, undefined, '');
    const odd: UserInfo = { info: { userid: 'u 1', key: '' }, config: { quizid: '' } };
    await client.getIp(odd);
    const bodies = sent.map((s) => s.body);
    expect(bodies[0]).toContain('\r\n\r\ndata:image/png;base64,AAAA\r\n');
    expect(bodies[1]).toContain('name="audio"\r\n\r\nAAAA\r\n');
    expect(bodies[2]).toContain('name="moodle_ip"\r\n\r\nundefined\r\n');
    expect(bodies[2]).toContain('name="qv_ip"\r\n\r\n\r\n');
    expect(bodies[3]).toBe(form([...envelope('block_qorvel_getip'), ['userid', 'u 1']]));
    expect(bodies[3]).toMatch(/userid=u\+1$/);
  });

  it.each([
    ['an HTTP error status with a JSON body resolves', 500, '{"ip":"1.2.3.4"}', { ip: '1.2.3.4' }],
    ['a body that is not JSON rejects', 200, '<html>busy</html>', SyntaxError],
    ['an empty body rejects', 200, '', SyntaxError],
  ])('%s', async (_label, status, text, expected) => {
    answering(status, text);
    const result = new WebServiceClient(platform).getIp(user);
    if (expected === SyntaxError) await expect(result).rejects.toThrow(SyntaxError);
    else await expect(result).resolves.toEqual(expected);
  });

  it('rejects on a transport failure', async () => {
    vi.stubGlobal('fetch', vi.fn(() => Promise.reject(new TypeError('Failed to fetch'))));
    await expect(new WebServiceClient(platform).sendScreen(user, 'x')).rejects.toThrow('Failed to fetch');
  });
});

describe('WebServiceClient deadlines and order', () => {
  // An LMS that takes every request and never answers, the way a stalled server does: a
  // request ends only when its signal aborts it, as the web view's fetch does.
  function stalled() {
    const requests: { wsfunction: string; signal: AbortSignal }[] = [];
    vi.stubGlobal(
      'fetch',
      vi.fn((_url: string, init: RequestInit) => {
        const signal = init.signal!;
        const wsfunction = init.body instanceof FormData ? String(init.body.get('wsfunction')) : new URLSearchParams(String(init.body)).get('wsfunction')!;
        requests.push({ wsfunction, signal });
        return new Promise<Response>((_resolve, reject) => signal.addEventListener('abort', () => reject(signal.reason as Error)));
      }),
    );
    return requests;
  }

  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] }));
  afterEach(() => vi.useRealTimers());

  it.each([
    ['block_qorvel_get_userinfo', 30000, (c: WebServiceClient) => c.getUserInfo('VALDORA-2026')],
    ['set_update_connect_moodle_qorvel', 5000, (c: WebServiceClient) => c.updateConnection(user, '{}')],
    ['block_qorvel_getip', 10000, (c: WebServiceClient) => c.getIp(user)],
    ['qorvel_ip', 10000, (c: WebServiceClient) => c.sendIp(user, '1.2.3.4', '1.2.3.4')],
    ['qorvel_screens', 15000, (c: WebServiceClient) => c.sendScreen(user, 'data:image/png;base64,AAAA')],
  ])('%s: rejects at %i ms and aborts its request', async (_name, deadline, call) => {
    const requests = stalled();
    const outcome = call(new WebServiceClient(platform)).then(
      () => 'answered',
      (error: unknown) => error,
    );
    await vi.advanceTimersByTimeAsync(deadline - 1);
    expect(requests[0]!.signal.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toBeInstanceOf(CallDeadlineExceeded);
    expect(requests[0]!.signal.aborted).toBe(true);
  });

  it('sends one call per function at a time, in order; a call still waiting at its deadline is never sent', async () => {
    const requests = stalled();
    const client = new WebServiceClient(platform);
    const failures: string[] = [];
    const track = (label: string, call: Promise<unknown>) => void call.catch(() => failures.push(label));
    track('screen 1', client.sendScreen(user, 'data:image/png;base64,AAAA'));
    track('beat 1', client.updateConnection(user, '{}'));
    track('beat 2', client.updateConnection(user, '{"ip":true}'));
    await vi.advanceTimersByTimeAsync(1000);
    track('screen 2', client.sendScreen(user, 'data:image/png;base64,BBBB'));
    // Other functions do not wait behind a screenshot on the wire.
    expect(requests.map((r) => r.wsfunction)).toEqual(['qorvel_screens', 'set_update_connect_moodle_qorvel']);

    // Both heartbeats reach their deadline together: the one waiting goes unsent.
    await vi.advanceTimersByTimeAsync(4000);
    expect(failures).toEqual(['beat 1', 'beat 2']);
    expect(requests).toHaveLength(2);

    // The first screenshot's deadline hands the lane to the second, which has its own 5 s left.
    await vi.advanceTimersByTimeAsync(10000);
    expect(requests.map((r) => r.wsfunction)).toEqual(['qorvel_screens', 'set_update_connect_moodle_qorvel', 'qorvel_screens']);
    expect(requests[2]!.signal.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1000);
    expect(failures).toEqual(['beat 1', 'beat 2', 'screen 1', 'screen 2']);
    expect(requests.every((r) => r.signal.aborted)).toBe(true);
  });

  it('sends the next call as soon as the previous one is answered', async () => {
    const bodies: string[] = [];
    let answer: (() => void) | undefined;
    vi.stubGlobal(
      'fetch',
      vi.fn((_url: string, init: RequestInit) => {
        bodies.push(String((init.body as FormData).get('image')));
        return new Promise<Response>((resolve) => (answer = () => resolve(new Response('{}'))));
      }),
    );
    const client = new WebServiceClient(platform);
    const first = client.sendScreen(user, 'one');
    const second = client.sendScreen(user, 'two');
    await vi.advanceTimersByTimeAsync(0);
    expect(bodies).toEqual(['one']);
    answer!();
    await first;
    await vi.advanceTimersByTimeAsync(0);
    expect(bodies).toEqual(['one', 'two']);
    answer!();
    await expect(second).resolves.toEqual({});
  });
});

describe('a Moodle exception answer', () => {
  const client = new WebServiceClient(platform);
  const png = 'data:image/png;base64,AAAA';
  it.each([
    ['block_qorvel_get_userinfo', () => client.getUserInfo('VALDORA-2026')],
    ['set_update_connect_moodle_qorvel', () => client.updateConnection(user, '{}')],
    ['block_qorvel_getip', () => client.getIp(user)],
    ['qorvel_ip', () => client.sendIp(user, '1.2.3.4', '1.2.3.4')],
    ['qorvel_webcam', () => client.sendWebcam(user, png)],
    ['qorvel_screens', () => client.sendScreen(user, png)],
    ['qorvel_audio', () => client.sendAudio(user, 'AAAA')],
  ])('fails %s, whatever the HTTP status', async (wsfunction, call) => {
    answering(200, '{"exception":"moodle_exception","errorcode":"invalidtoken","message":"Invalid token - token not found"}');
    await expect(call()).rejects.toThrow(new LmsException(wsfunction, 'invalidtoken', 'Invalid token - token not found'));
    answering(200, '{"exception":"dml_missing_record_exception","message":"No such quiz"}');
    await expect(call()).rejects.toBeInstanceOf(LmsException);
  });

  it.each([
    ['a member named exception without errorcode or message', { exception: 'none' }],
    ['an exception member that is not text', { exception: { errorcode: 'x' }, message: 'saved' }],
    ['an array', [{ exception: 'x', errorcode: 'y', message: 'z' }]],
  ])('is not %s', async (_name, answer) => {
    answering(200, JSON.stringify(answer));
    await expect(client.sendIp(user, '1.2.3.4', '1.2.3.4')).resolves.toEqual(answer);
  });
});

describe('UserInfo parsing', () => {
  const valid = { info: { userid: 5, key: 'k' }, config: '{"quizid":7,"ip":"1"}', extra: [1] };

  it('parses config in place and keeps other members', () => {
    const parsed = parseUserInfo(structuredClone(valid));
    expect(parsed).toEqual({ info: { userid: 5, key: 'k' }, config: { quizid: 7, ip: '1' }, extra: [1] });
  });

  it.each([
    ['an LMS error object', { exception: 'moodle_exception', errorcode: 'invalidtoken', message: 'Invalid token - token not found' }],
    ['config given as an object', { ...valid, config: { quizid: 7 } }],
    ['config text that is not JSON', { ...valid, config: '{quizid:7}' }],
    ['config text holding an array', { ...valid, config: '[7]' }],
    ['config text holding null', { ...valid, config: 'null' }],
    ['a missing config', { info: valid.info }],
    ['a missing info', { config: valid.config }],
    ['info that is not an object', { ...valid, info: 'k' }],
    ['an answer that is not an object', [valid]],
    ['null', null],
  ])('refuses %s', (_label, answer) => {
    expect(() => parseUserInfo(structuredClone(answer))).toThrow();
  });
});

describe('switch rule: on when loosely equal to 1', () => {
  it.each([
    ['1', true],
    [1, true],
    [true, true],
    ['0', false],
    [0, false],
    ['', false],
    [undefined, false],
    [null, false],
    [false, false],
    ['yes', false],
    [2, false],
  ])('%j -> %s', (value, expected) => {
    expect(isSwitchOn(value)).toBe(expected);
  });

  it('treats a missing member as off', () => {
    expect(isSwitchOn(({ quizid: 1 } as Record<string, unknown>).camera)).toBe(false);
  });
});
