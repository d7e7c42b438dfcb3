// The host's own origin in the real web view: which addresses serve the entry
// document, the content-security policy it carries, and camera/microphone grants.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { HOST_PAGE, sessionForSuite, startHostSession } from '../../support/host-session.mjs';

const POLICY = "img-src 'self' data:; media-src 'self' blob:";
// 1 × 1 transparent PNG.
const PIXEL = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==',
  'base64',
);

const FOREIGN_FILES = {
  '/pixel.png': { type: 'image/png', body: PIXEL },
  '/answer.json': { type: 'application/json', headers: { 'Access-Control-Allow-Origin': '*' }, body: '{"answer":42}' },
  '/foreign.html': { body: '<!doctype html><title>foreign</title>' },
};

describe('host page', () => {
  const session = sessionForSuite(() => startHostSession({ servers: { foreign: { routes: FOREIGN_FILES } } }));

  test('serves the entry document for "/", its own name and unknown paths', async () => {
    const { host } = session;
    for (const path of ['', 'index.html', 'no/such/page', 'assets/missing.js', 'index']) {
      await host.navigate(HOST_PAGE + path);
      assert.equal(await host.waitForLoad(HOST_PAGE), HOST_PAGE + path);
      const page = await host.eval(`return {
        root: document.getElementById('root') !== null,
        script: document.querySelector('script[type=module]')?.getAttribute('src'),
      }`);
      assert.deepEqual(page, { root: true, script: page.script }, path);
      assert.match(page.script, /^\/assets\/index-[\w-]+\.js$/);
    }
  });

  test('answers each file with its content type, the policy only on the entry document', async () => {
    const { host } = session;
    const answers = await host.eval(`
      const script = document.querySelector('script[type=module]').getAttribute('src');
      const paths = ['/', '/index.html', '/nothing-here', script, script + '/'];
      const out = {};
      for (const path of paths) {
        const response = await fetch(path);
        const body = await response.text();
        out[path === script ? 'script' : path === script + '/' ? 'script/' : path] = {
          status: response.status,
          type: response.headers.get('content-type'),
          policy: response.headers.get('content-security-policy'),
          html: body.startsWith('<!doctype html>') || body.startsWith('<!DOCTYPE html>'),
        };
      }
      return out;`);
    const entry = { status: 200, type: 'text/html', policy: POLICY, html: true };
    const script = { status: 200, type: 'text/javascript', policy: null, html: false };
    assert.deepEqual(answers, {
      '/': entry,
      '/index.html': entry,
      '/nothing-here': entry,
      script,
      'script/': script,
    });
  });

  test('the policy blocks foreign images, lets data: images and requests to other origins through', async () => {
    const { host, servers: { foreign: server } } = session;
    await host.navigate(HOST_PAGE);
    await host.waitForLoad(HOST_PAGE);
    const result = await host.eval(`
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
      const load = (src) => new Promise((resolve) => {
        const img = new Image();
        img.onload = () => resolve('loaded');
        img.onerror = () => resolve('blocked');
        img.src = src;
        document.body.append(img);
      });
      const foreign = await load(${JSON.stringify(`${server.origin}/pixel.png`)});
      const data = await load('data:image/png;base64,${PIXEL.toString('base64')}');
      const fetched = await (await fetch(${JSON.stringify(`${server.origin}/answer.json`)})).json();
      return { foreign, data, fetched, violations };`);
    assert.deepEqual(result, { foreign: 'blocked', data: 'loaded', fetched: { answer: 42 }, violations: ['img-src'] });
    assert.ok(!server.requests.includes('/pixel.png'), 'the blocked image was never requested');
  });

  test('grants camera and microphone to the host page only', async () => {
    const { host, servers: { foreign: server } } = session;
    const ask = `
      try {
        const stream = await navigator.mediaDevices.getUserMedia({ video: true, audio: true });
        const kinds = stream.getTracks().map((t) => t.kind).sort();
        stream.getTracks().forEach((t) => t.stop());
        return kinds;
      } catch (e) { return e.name; }`;
    await host.navigate(HOST_PAGE);
    await host.waitForLoad(HOST_PAGE);
    assert.deepEqual(await host.eval(ask), ['audio', 'video']);
    await host.navigate(`${server.origin}/foreign.html`);
    await host.waitForLoad(server.origin);
    assert.equal(await host.eval(ask), 'NotAllowedError');
  });
});
