// The WebView2 page-side bridge script, run in node's VM against a stand-in for
// window.chrome.webview: the secret and the settings only in the top frame of the host's
// origin, calls posted as "<id>:<message>", answers settling the right call.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import vm from 'node:vm';

import { runExe } from './wine.mjs';

const secret = 'f00d'.repeat(16);
const settings = { plataforms: [{ name: 'Moodle', url: 'https://lms.example/' }] };
const script = await runExe('qorvel_page_script_probe', [secret, JSON.stringify(settings)]);

// A document: `top` says whether it is the top frame, `origin` its location's origin.
class HTMLAnchorElement {
  constructor(href) { this.nodeName = 'A'; this.href = href; }
}
class HTMLAreaElement extends HTMLAnchorElement {}
class HTMLButtonElement {}

function documentWith({ top, origin }) {
  const posted = [];
  const listeners = [];
  const windowListeners = {};
  const window = {
    crypto: globalThis.crypto,
    location: { origin },
    HTMLAnchorElement,
    HTMLAreaElement,
    addEventListener: (type, listener) => (windowListeners[type] ??= []).push(listener),
    chrome: {
      webview: {
        postMessage: (message) => posted.push(message),
        addEventListener: (type, listener) => type === 'message' && listeners.push(listener),
      },
    },
  };
  window.window = window;
  window.top = top ? window : {};
  const context = vm.createContext(window);
  vm.runInContext(script, context);
  const answer = (data) => listeners.forEach((listener) => listener({ data }));
  // A click event reaching the window, with `path` from the innermost target outwards.
  const click = (path, { type = 'click', isTrusted = true, defaultPrevented = false } = {}) =>
    (windowListeners[type] ?? []).forEach((listener) =>
      listener({ isTrusted, defaultPrevented, composedPath: () => path }));
  return { window, posted, answer, click };
}

// "<id>:<message JSON>"
function parsePosted(text) {
  const colon = text.indexOf(':');
  return { id: text.slice(0, colon), message: JSON.parse(text.slice(colon + 1)) };
}

const host = { top: true, origin: 'http://qorvel.localhost' };
const cases = [
  { what: 'the host page', ...host, trusted: true },
  { what: 'a frame of the host origin', top: false, origin: host.origin, trusted: false },
  { what: 'a foreign top page', top: true, origin: 'http://evil.example', trusted: false },
  { what: 'an https look-alike', top: true, origin: 'https://qorvel.localhost', trusted: false },
  { what: 'a frame with an opaque origin', top: false, origin: 'null', trusted: false },
];

for (const c of cases) {
  test(`${c.what}: ${c.trusted ? 'secret and settings' : 'neither secret nor settings'}`, () => {
    const { window, posted } = documentWith(c);
    window.qorvelHost.invoke('greet', { name: 'Ana' });
    assert.equal(posted.length, 1);
    const { id, message } = parsePosted(posted[0]);
    assert.match(id, /^[0-9a-z]+\.1$/);
    assert.deepEqual(message, {
      ...(c.trusted ? { secret } : {}),
      command: 'greet',
      args: { name: 'Ana' },
    });
    assert.deepEqual(
      window.qorvelHost.settings === undefined ? undefined : JSON.parse(JSON.stringify(window.qorvelHost.settings)),
      c.trusted ? settings : undefined,
    );
  });
}

test('answers settle their own calls, with the value or the bare error text', async () => {
  const { window, posted, answer } = documentWith(host);
  const first = window.qorvelHost.invoke('capture_screen');
  const second = window.qorvelHost.invoke('nope', {});
  const [one, two] = posted.map(parsePosted);
  assert.deepEqual(one.message.args, {});  // no arguments: {}
  assert.notEqual(one.id, two.id);
  answer({ id: two.id, ok: false, error: 'Command nope not found' });
  answer({ id: one.id, ok: true, value: 'data:image/png;base64,AA==' });
  answer({ id: one.id, ok: true, value: 'ignored: already settled' });
  answer('not an answer');
  assert.equal(await first, 'data:image/png;base64,AA==');
  await assert.rejects(second, (error) => error === 'Command nope not found');
});

test("an answer meant for a replaced document settles nothing in the new one", async () => {
  const before = documentWith(host);
  before.window.qorvelHost.invoke('get_local_ip');
  const stale = parsePosted(before.posted[0]).id;
  const after = documentWith(host);  // the page reloaded: a new document, a new tag
  const call = after.window.qorvelHost.invoke('greet', { name: 'Ana' });
  assert.notEqual(parsePosted(after.posted[0]).id, stale);
  after.answer({ id: stale, ok: true, value: 'stale address' });
  after.answer({ id: parsePosted(after.posted[0]).id, ok: true, value: 'Hola, Ana' });
  assert.equal(await call, 'Hola, Ana');
});

test('arguments that cannot be sent reject without posting', async () => {
  const { window, posted } = documentWith(host);
  const cyclic = {};
  cyclic.self = cyclic;
  await assert.rejects(window.qorvelHost.invoke('greet', cyclic), (error) => typeof error === 'string');
  assert.equal(posted.length, 0);
});

test('the page cannot replace the bridge', () => {
  const { window } = documentWith(host);
  const descriptor = Object.getOwnPropertyDescriptor(window, 'qorvelHost');
  assert.equal(descriptor.writable, false);
  assert.equal(descriptor.configurable, false);
  assert.ok(Object.isFrozen(window.qorvelHost));
});

test('clicks on links are noted for the host, in every frame; other clicks are not', () => {
  const link = new HTMLAnchorElement('https://lms.example/course/?id=2');
  const inside = { nodeName: 'SPAN' };
  for (const where of [host, { top: false, origin: 'http://evil.example' }]) {
    const { posted, click } = documentWith(where);
    click([inside, link, {}]);
    click([new HTMLAreaElement('mailto:a@b.example')], { type: 'auxclick' });
    click([link], { isTrusted: false });          // a script's click()
    click([link], { defaultPrevented: true });    // the page handled it
    click([new HTMLButtonElement(), {}]);          // a form's button
    click([new HTMLAnchorElement('')]);            // a link without an address
    assert.deepEqual(posted, ['link-click https://lms.example/course/?id=2', 'link-click mailto:a@b.example']);
  }
});
