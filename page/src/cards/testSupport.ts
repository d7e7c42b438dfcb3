// Small stand-ins shared by the dashboard and card tests: an LMS behind a
// fetch stub that records every call's fields, media streams whose tracks
// remember being stopped, and a log of keep-awake calls and posts in order.
import { vi } from 'vitest';
import type { UserInfo } from '../lms/types';
import type { Platform } from '../settings/pageSettings';

export const PLATFORM: Platform = { name: 'Moodle Virtual', url: 'https://lms.test/moodle/', token: 'a'.repeat(32) };

export function userInfo(switches: Record<string, unknown> = {}): UserInfo {
  return { config: { quizid: 7, ...switches }, info: { userid: 42, key: 'k-1' } };
}

export interface LmsCall {
  fn: string;
  fields: Record<string, string>;
}

/** What the LMS does with one call: a JSON value, a raw body, or a transport failure. */
export type LmsAnswer = { json: unknown } | { body: string } | { fail: true } | { hang: true };

/** Ordered record of keep-awake calls and LMS posts, to check their interleaving. */
export const events: string[] = [];

export function installLms(answer: (fn: string, fields: Record<string, string>) => LmsAnswer = () => ({ json: {} })) {
  const calls: LmsCall[] = [];
  const fetchStub = vi.fn(async (_url: string, init: RequestInit) => {
    const fields: Record<string, string> = {};
    const body = init.body;
    const entries = body instanceof FormData ? body.entries() : new URLSearchParams(String(body)).entries();
    for (const [name, value] of entries) fields[name] = String(value);
    const fn = fields.wsfunction ?? '';
    calls.push({ fn, fields });
    events.push(`post ${fn}`);
    const a = answer(fn, fields);
    if ('hang' in a) return new Promise<never>(() => undefined);
    if ('fail' in a) throw new TypeError('Failed to fetch');
    const text = 'json' in a ? JSON.stringify(a.json) : a.body;
    return { text: async () => text } as Response;
  });
  vi.stubGlobal('fetch', fetchStub);
  return {
    calls,
    of: (fn: string) => calls.filter((c) => c.fn === fn).map((c) => c.fields),
  };
}

export class FakeTrack {
  stopped = false;
  stop() {
    this.stopped = true;
  }
}

export class FakeStream {
  readonly tracks = [new FakeTrack()];
  private readonly all = [...this.tracks];
  readonly kind: 'audio' | 'video';
  constructor(kind: 'audio' | 'video') {
    this.kind = kind;
  }
  getTracks() {
    return this.tracks;
  }
  getVideoTracks() {
    return this.kind === 'video' ? this.tracks : [];
  }
  getAudioTracks() {
    return this.kind === 'audio' ? this.tracks : [];
  }
  removeTrack(track: FakeTrack) {
    this.tracks.splice(this.tracks.indexOf(track), 1);
  }
  get open() {
    return this.all.some((t) => !t.stopped);
  }
}

/**
 * getUserMedia whose answers the test decides, call by call: `decide` returns
 * true to grant, false to refuse, or a promise to answer later.
 */
export function installMedia(decide: (kind: 'audio' | 'video', n: number) => boolean | Promise<boolean> = () => true) {
  const streams: FakeStream[] = [];
  let n = 0;
  const getUserMedia = vi.fn(async (constraints: MediaStreamConstraints) => {
    const kind = constraints.video ? 'video' : 'audio';
    const granted = await decide(kind, n++);
    if (!granted) throw new DOMException('Permission denied', 'NotAllowedError');
    const stream = new FakeStream(kind);
    streams.push(stream);
    return stream as unknown as MediaStream;
  });
  Object.defineProperty(navigator, 'mediaDevices', { configurable: true, value: { getUserMedia } });
  return { streams, getUserMedia, open: () => streams.filter((s) => s.open) };
}

/** A promise with its resolver outside, for answers that arrive later. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/**
 * The host bridge as the tests see it: call_host is a mock each test
 * programs; the keep-awake calls are logged and always fail, since a failed
 * hold must change nothing.
 */
export function fakeHostBridge() {
  return {
    KEEP_AWAKE_ALL: Object.freeze({ display: true, idle: true, sleep: true }),
    call_host: vi.fn<(command: string, args?: Record<string, unknown>) => Promise<unknown>>(),
    keep_awake_start: vi.fn((config: unknown) => {
      events.push(`start ${JSON.stringify(config)}`);
      return Promise.reject('keep-awake hold refused');
    }),
    keep_awake_stop: vi.fn(() => {
      events.push('stop');
      return Promise.reject('no keep-awake hold');
    }),
  };
}
