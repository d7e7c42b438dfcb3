// The window "main" under a real window manager (openbox): fixed 1000 × 600, titled,
// with its icon, refusing resize and maximize, and ending the process when closed.

import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { sessionForSuite, startHostSession } from '../../support/host-session.mjs';
import { withTimeout } from '../../support/processes.mjs';

const settle = () => new Promise((resolve) => setTimeout(resolve, 500));

describe('main window', () => {
  const session = sessionForSuite(() => startHostSession({ screen: { width: 1600, height: 1000, wm: 'openbox' } }));
  let xid;
  const x11 = (tool, ...args) => session.input.x11(tool, ...args);

  before(async () => {
    xid = String(await session.host.windowId());
  });

  const size = async () => {
    const info = await x11('xwininfo', '-id', xid);
    return [Number(/Width: (\d+)/.exec(info)[1]), Number(/Height: (\d+)/.exec(info)[1])];
  };
  const property = (name) => x11('xprop', '-id', xid, name);

  test('opens at 1000 × 600 with its title, pinned size hints and icon', async () => {
    assert.deepEqual(await size(), [1000, 600]);
    assert.match(await property('_NET_WM_NAME'), /= "Proctoring Valdora"$/m);
    const hints = await property('WM_NORMAL_HINTS');
    assert.match(hints, /minimum size: 1000 by 600/);
    assert.match(hints, /maximum size: 1000 by 600/);
    assert.match(await property('_NET_WM_ICON'), /Icon \(32 x 32\)/);
    const actions = await property('_NET_WM_ALLOWED_ACTIONS');
    assert.match(actions, /_NET_WM_ACTION_MINIMIZE/);
    assert.match(actions, /_NET_WM_ACTION_CLOSE/);
    assert.doesNotMatch(actions, /_NET_WM_ACTION_MAXIMIZE|_NET_WM_ACTION_RESIZE/);
  });

  test('keeps its size when asked to resize or maximize', async () => {
    const attempts = [
      ['xdotool', 'windowsize', xid, '1200', '800'],
      ['wmctrl', '-i', '-r', xid, '-e', '0,-1,-1,1300,900'],
      ['wmctrl', '-i', '-r', xid, '-b', 'add,maximized_vert,maximized_horz'],
      ['xdotool', 'windowsize', xid, '400', '300'],
    ];
    for (const [tool, ...args] of attempts) {
      await x11(tool, ...args);
      await settle();
      assert.deepEqual(await size(), [1000, 600], `${tool} ${args.join(' ')}`);
    }
    assert.doesNotMatch(await property('_NET_WM_STATE'), /MAXIMIZED/);
  });

  test('ends the process with exit code 0 when the window manager closes it', async () => {
    const { host } = session;
    await x11('wmctrl', '-i', '-c', xid);
    assert.equal(await withTimeout(host.exited, 15000, 'host exit after close'), 0);
  });
});
