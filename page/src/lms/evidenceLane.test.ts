// @vitest-environment node
// The evidence lane as the client uses it: an LMS behind fetch that answers each request only
// when the test says, on fake timers.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Platform } from '../settings/pageSettings';
import { CallDeadlineExceeded } from './callLane';
import { SMALL_CALL_WAIT_MS } from './evidenceLane';
import type { UserInfo } from './types';
import { UplinkEstimate } from './uplinkEstimate';
import { WebServiceClient } from './webServiceClient';

const platform: Platform = { name: 'Moodle Virtual', url: 'https://lms.example/moodle/', token: 'a1b2' };
const user: UserInfo = { info: { userid: 1007, key: 'k' }, config: { quizid: 42 } };

interface OnWire {
  wsfunction: string;
  at: number;
  answer: () => void;
}

/** Every request waits for the test to answer it; a request aborted at its deadline ends there. */
function heldLms() {
  const onWire: OnWire[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn((_url: string, init: RequestInit) => {
      const body = init.body;
      const wsfunction = body instanceof FormData ? String(body.get('wsfunction')) : new URLSearchParams(String(body)).get('wsfunction')!;
      return new Promise<Response>((resolve, reject) => {
        onWire.push({ wsfunction, at: performance.now(), answer: () => resolve(new Response('{}')) });
        init.signal?.addEventListener('abort', () => reject(init.signal?.reason as Error));
      });
    }),
  );
  const answer = async (wsfunction: string) => {
    onWire.find((r) => r.wsfunction === wsfunction)!.answer();
    await vi.advanceTimersByTimeAsync(0);
  };
  return { onWire, sent: () => onWire.map((r) => r.wsfunction), answer };
}

const outcome = (call: Promise<unknown>) =>
  call.then(
    () => 'answered',
    (error: unknown) => error,
  );
const image = (bytes: number) => 'data:image/png;base64,' + 'A'.repeat(bytes);

beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] }));
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('the evidence lane', () => {
  it('puts the uploads on the wire one at a time in the order made, while small calls never wait', async () => {
    const lms = heldLms();
    const client = new WebServiceClient(platform);
    const still = outcome(client.sendWebcam(user, image(100)));
    const clip = outcome(client.sendAudio(user, 'GkXf'));
    const screen = outcome(client.sendScreen(user, image(100)));
    const heartbeat = outcome(client.updateConnection(user, '{}'));
    const address = outcome(client.getIp(user));
    await vi.advanceTimersByTimeAsync(0);
    expect(lms.sent()).toEqual(['qorvel_webcam', 'set_update_connect_moodle_qorvel', 'block_qorvel_getip']);
    await lms.answer('set_update_connect_moodle_qorvel');
    await lms.answer('block_qorvel_getip');
    await lms.answer('qorvel_webcam');
    expect(lms.sent().slice(3)).toEqual(['qorvel_audio']);
    await lms.answer('qorvel_audio');
    expect(lms.sent().slice(3)).toEqual(['qorvel_audio', 'qorvel_screens']);
    await lms.answer('qorvel_screens');
    expect(await Promise.all([still, clip, screen, heartbeat, address])).toEqual(Array(5).fill('answered'));
  });

  it.each([
    ['answered after 300 ms: the upload starts then', 300, 300],
    ['not answered: the upload starts after the bounded wait', null, SMALL_CALL_WAIT_MS],
  ])('lets a small call on the wire go first, %s', async (_name, answeredAt, startsAt) => {
    const lms = heldLms();
    const client = new WebServiceClient(platform);
    void outcome(client.updateConnection(user, '{}'));
    const screen = outcome(client.sendScreen(user, image(100)));
    await vi.advanceTimersByTimeAsync(startsAt - 1);
    if (answeredAt !== null) {
      await vi.advanceTimersByTimeAsync(answeredAt - (startsAt - 1));
      await lms.answer('set_update_connect_moodle_qorvel');
    } else {
      expect(lms.sent()).toEqual(['set_update_connect_moodle_qorvel']);
      await vi.advanceTimersByTimeAsync(1);
    }
    expect(lms.sent()).toEqual(['set_update_connect_moodle_qorvel', 'qorvel_screens']);
    expect(lms.onWire[1]!.at).toBe(startsAt);
    await lms.answer('qorvel_screens');
    expect(await screen).toBe('answered');
  });

  describe('at its turn, drops unsent an upload that cannot be answered before its deadline', () => {
    // 80 kbit/s: 10 KB a second, so 100 KB need 10 s of the screenshot's 15.
    it.each([
      ['with time to spare', 0, 100_000, true],
      ['that cannot arrive within its 15 s', 0, 160_000, false],
      ['that still fits after 4 s behind another upload', 4000, 100_000, true],
      ['that fitted when made, but not after 6 s behind another upload', 6000, 100_000, false],
    ])('a screenshot %s', async (_name, behindMs, bytes, sent) => {
      const lms = heldLms();
      const estimate = new UplinkEstimate(80_000);
      const client = new WebServiceClient(platform, estimate);
      // The line's latency, from a heartbeat answered at once.
      void client.updateConnection(user, '{}');
      await lms.answer('set_update_connect_moodle_qorvel');
      void outcome(client.sendWebcam(user, image(1000)));
      const screen = outcome(client.sendScreen(user, image(bytes)));
      const after = outcome(client.sendAudio(user, 'GkXf'));
      await vi.advanceTimersByTimeAsync(behindMs);
      await lms.answer('qorvel_webcam');
      if (sent) {
        expect(lms.sent().at(-1)).toBe('qorvel_screens');
        await lms.answer('qorvel_screens');
        expect(await screen).toBe('answered');
      } else {
        const error = await screen;
        expect(error).toBeInstanceOf(CallDeadlineExceeded);
        expect(String(error)).toMatch(/cannot arrive within 15000 ms/);
        expect(lms.sent()).not.toContain('qorvel_screens');
        // The lane goes straight on to the next upload.
        expect(lms.sent().at(-1)).toBe('qorvel_audio');
      }
      await lms.answer('qorvel_audio');
      expect(await after).toBe('answered');
    });
  });

  it.each([
    ['qorvel_webcam', (c: WebServiceClient) => c.sendWebcam(user, image(100))],
    ['qorvel_audio', (c: WebServiceClient) => c.sendAudio(user, 'GkXf')],
  ])('%s keeps its own deadline: waiting and on the wire', async (wsfunction, call) => {
    const lms = heldLms();
    const client = new WebServiceClient(platform);
    void client.updateConnection(user, '{}');
    await lms.answer('set_update_connect_moodle_qorvel');
    void outcome(client.sendScreen(user, image(100)));
    const first = outcome(call(client));
    const second = outcome(call(client));
    await vi.advanceTimersByTimeAsync(14_000);
    await lms.answer('qorvel_screens');
    // Made second, it goes on the wire with 1 s left, and is abandoned there at 15 s.
    expect(lms.sent().slice(1)).toEqual(['qorvel_screens', wsfunction]);
    await vi.advanceTimersByTimeAsync(999);
    expect(lms.onWire[2]!.at).toBe(14_000);
    await vi.advanceTimersByTimeAsync(1);
    expect(await first).toBeInstanceOf(CallDeadlineExceeded);
    // The one made with it, still waiting at its deadline, is never sent.
    expect(await second).toBeInstanceOf(CallDeadlineExceeded);
    expect(lms.sent()).toHaveLength(3);
  });
});
