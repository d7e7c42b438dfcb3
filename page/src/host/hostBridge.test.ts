import { afterEach, describe, expect, it, vi } from 'vitest';
import { call_host, KEEP_AWAKE_ALL, keep_awake_start, keep_awake_stop } from './hostBridge';

describe('host calls', () => {
  const original = window.qorvelHost.invoke;
  afterEach(() => {
    window.qorvelHost.invoke = original;
  });

  it.each([
    ['call_host without arguments', () => call_host('capture_screen'), ['capture_screen', {}]],
    ['call_host with arguments', () => call_host('open_external_url', { url: 'https://x/' }), ['open_external_url', { url: 'https://x/' }]],
    ['keep_awake_start', () => keep_awake_start(KEEP_AWAKE_ALL), ['keep_awake_start', { config: { display: true, idle: true, sleep: true } }]],
    ['keep_awake_stop', () => keep_awake_stop(), ['keep_awake_stop', {}]],
  ])('%s hands the bridge an argument object', async (_label, call, expected) => {
    const invoke = vi.fn(() => Promise.resolve('ok'));
    window.qorvelHost.invoke = invoke;
    await expect(call()).resolves.toBe('ok');
    expect(invoke.mock.calls).toEqual([expected]);
  });

  it('passes the bridge rejection through as the bare error text', async () => {
    window.qorvelHost.invoke = () => Promise.reject('Command capture_screen not allowed by ACL');
    await expect(call_host('capture_screen')).rejects.toBe('Command capture_screen not allowed by ACL');
  });
});
