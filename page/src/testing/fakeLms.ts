// An LMS behind a fetch stub that records every call's fields, and the
// student and platform the dashboard and card tests log in with.
import { vi } from 'vitest';
import type { UserInfo } from '../lms/types';
import type { Platform } from '../settings/pageSettings';
import { events } from './callLog';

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
    // Like the web view's fetch, a call that hangs ends only when its signal aborts it.
    if ('hang' in a) {
      return new Promise<never>((_resolve, reject) => {
        init.signal?.addEventListener('abort', () => reject(init.signal?.reason), { once: true });
      });
    }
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
