// The real program under wine with the stand-in WebView2 runtime (standin-program.mjs) when
// the runtime's processes fail: the page is loaded again, or the whole web view made again,
// and the page's session resumes — evidence must not stop for the rest of the exam.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { HOST, startProgram } from './standin-program.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let program;

before(async () => {
  program = await startProgram();
  await program.ready();
});

after(async () => {
  await program?.stop();
});


describe('process failures', () => {
  test('a page process that ends: the page is loaded again and its session resumes', async () => {
    const mark = program.reports.length;
    await program.send({ do: 'process_failed', kind: 'render_exited' });
    await program.waitFor(program.reportedSince(mark, 'Reload'), 10000, 'a reload');
    const page = await program.openDocument();
    assert.equal(await page.invoke('greet', { name: 'Luz' }), 'Usuario:Luz');
  });

  test('an unresponsive page process: the page is loaded again', async () => {
    const mark = program.reports.length;
    await program.send({ do: 'process_failed', kind: 'render_unresponsive' });
    await program.waitFor(program.reportedSince(mark, 'Reload'), 10000, 'a reload');
    const page = await program.openDocument();
    assert.equal(await page.invoke('greet', { name: 'Ana' }), 'Usuario:Ana');
    // Still unresponsive right after: no second reload that would cut the first one short.
    await program.send({ do: 'process_failed', kind: 'render_unresponsive' });
    await sleep(1000);
    assert.equal(program.reports.slice(mark).filter((r) => r.call === 'Reload').length, 1);
  });

  test('the browser process exits: environment, controller and page are made again, the session resumes', async () => {
    const mark = program.reports.length;
    await program.send({ do: 'process_failed', kind: 'browser_exited' });
    await program.waitFor(program.reportedSince(mark, 'CreateCoreWebView2EnvironmentWithOptions'), 20000, 'a new environment');
    await program.waitFor(program.reportedSince(mark, 'Environment.CreateCoreWebView2Controller'), 20000, 'a new controller');
    const navigated = await program.waitFor(program.reportedSince(mark, 'Navigate'), 20000, 'the page again');
    assert.equal(navigated.value, `${HOST}/index.html`);
    const { controller, web_view: webView } = await program.send({ do: 'state' });
    assert.deepEqual(controller.bounds, [0, 0, 1000, 600]);
    assert.equal(controller.visible, true);
    assert.deepEqual(webView.filters, [`${HOST}/*`]);
    // The new web view got the same scripts as the first.
    const first = program.reports.findIndex((r) => r.call === 'Navigate');
    const scripts = (from, to) => program.reports.slice(from, to)
      .filter((r) => r.call === 'AddScriptToExecuteOnDocumentCreated').map((r) => r.value);
    assert.deepEqual(scripts(mark), scripts(0, first));
    const page = await program.openDocument();
    assert.equal(await page.invoke('greet', { name: 'Luz' }), 'Usuario:Luz');
  });

  test('a runtime that fails every time is retried with a back-off, not in a loop', async (t) => {
    await program.send({ do: 'fail_environments', count: 1000 });
    const mark = program.reports.length;
    await program.send({ do: 'process_failed', kind: 'browser_exited' });
    await sleep(6000);
    const attempts = program.reports.slice(mark).filter((r) => r.call === 'CreateCoreWebView2EnvironmentWithOptions');
    const times = attempts.map((r) => program.timeOf(r));
    const gaps = times.slice(1).map((t, i) => t - times[i]);
    assert.ok(attempts.length >= 2, `tried again: ${attempts.length} attempts`);
    assert.ok(attempts.length <= 6, `${attempts.length} attempts in 6 s (gaps ${gaps} ms)`);
    t.diagnostic(`waits between attempts: ${gaps.join(', ')} ms`);
    for (let i = 1; i < gaps.length; i += 1) {
      assert.ok(gaps[i] >= gaps[i - 1] * 0.9, `the waits grow: ${gaps} ms`);
    }
    // Healthy again: the next attempt makes the web view.
    await program.send({ do: 'fail_environments', count: 0 });
    const healed = program.reports.length;
    await program.waitFor(program.reportedSince(healed, 'Navigate'), 60000, 'the page after the runtime recovered');
  });
});

test('the shell called nothing the stand-in leaves unimplemented, and only from its UI thread', () => {
  assert.deepEqual(program.reports.filter((r) => r.not_implemented).map((r) => r.call), []);
  assert.deepEqual(program.reports.filter((r) => r.wrong_thread).map((r) => r.call), []);
});
