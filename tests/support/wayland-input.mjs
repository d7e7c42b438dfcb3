// Real keyboard input for the test host's window on a headless sway session, through the
// virtual-keyboard protocol (wtype), and the window's place on the output. A headless sway has
// no pointer device, so nothing can be clicked.

import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);

/** For the window titled `title` on `session` (tests/support/wayland-session.mjs). */
export function waylandInput({ session, title = 'Proctoring Valdora' }) {
  // Each run brings a virtual keyboard of its own, and a key that comes before the client has
  // taken that keyboard's keymap can be lost: every run waits a little before its first key.
  const wtype = (...args) => run('wtype', ['-s', '150', ...args], { env: session.env });

  function find(node) {
    if (node.name === title && node.pid) return node;
    for (const child of [...(node.nodes ?? []), ...(node.floating_nodes ?? [])]) {
      const found = find(child);
      if (found) return found;
    }
    return null;
  }

  // The window's own area on the output (without client-side shadows).
  async function windowGeometry() {
    const node = find(JSON.parse(await session.swaymsg('-t', 'get_tree')));
    if (!node) throw new Error('the window is not on the output');
    return {
      x: node.rect.x + node.window_rect.x,
      y: node.rect.y + node.window_rect.y,
      width: node.window_rect.width,
      height: node.window_rect.height,
    };
  }

  // Whether the compositor counts an idle inhibitor of the window's as active.
  async function inhibitsIdle() {
    const node = find(JSON.parse(await session.swaymsg('-t', 'get_tree')));
    if (!node) throw new Error('the window is not on the output');
    return node.inhibit_idle === true;
  }

  return {
    windowGeometry,
    inhibitsIdle,
    // Key names as xkb spells them, with modifiers: 'ctrl+a', 'Down', 'Return', 'space'.
    async keys(...names) {
      for (const name of names) {
        const parts = name.split('+');
        const key = parts.pop();
        const args = [];
        for (const modifier of parts) args.push('-M', modifier);
        args.push('-k', key);
        for (const modifier of parts.reverse()) args.push('-m', modifier);
        await wtype(...args);
      }
    },
    async type(text) {
      await wtype('-d', '30', text);
    },
    // A PNG of the whole output, as the compositor has it.
    async screenshot(file) {
      await run('grim', [file], { env: session.env });
    },
  };
}
