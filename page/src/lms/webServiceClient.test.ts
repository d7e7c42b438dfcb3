// @vitest-environment node
// Node's own fetch, Request and FormData serialise bodies the way browsers do,
// so the tests read back the exact bytes the client hands to fetch.
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Platform } from '../settings/pageSettings';
import { isSwitchOn, parseUserInfo, type UserInfo } from './types';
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
