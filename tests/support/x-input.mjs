// Real X input for a test host window: pointer clicks at page elements and keyboard input,
// through xdotool, plus the window geometries needed to place them.

import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);

/**
 * `host` is a started test host (tests/support/host.mjs) on `display`.
 * Element positions come from getBoundingClientRect in the page, shifted by where the web
 * view sits on the screen (the window's client area, minus anything GTK draws above it).
 */
export function xInput({ display, host }) {
  const x11 = async (tool, ...args) =>
    (await run(tool, args, { env: { ...process.env, DISPLAY: display } })).stdout;

  // The client window's absolute position and size.
  async function clientGeometry() {
    const info = await x11('xwininfo', '-id', String(await host.windowId()));
    const field = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)[1]);
    return {
      x: field('Absolute upper-left X'),
      y: field('Absolute upper-left Y'),
      width: field('Width'),
      height: field('Height'),
    };
  }

  // The client window plus the window manager's frame (_NET_FRAME_EXTENTS).
  async function frameGeometry() {
    const client = await clientGeometry();
    const extents = await x11('xprop', '-id', String(await host.windowId()), '_NET_FRAME_EXTENTS');
    const match = /=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)/.exec(extents);
    const [left, right, top, bottom] = match ? match.slice(1).map(Number) : [0, 0, 0, 0];
    return {
      x: client.x - left,
      y: client.y - top,
      width: client.width + left + right,
      height: client.height + top + bottom,
    };
  }

  // Screen position of the viewport's origin: the web view fills the window's bottom-right.
  async function viewportOrigin() {
    const client = await clientGeometry();
    const view = await host.eval('return [window.innerWidth, window.innerHeight]');
    return { x: client.x + client.width - view[0], y: client.y + client.height - view[1] };
  }

  return {
    x11,
    clientGeometry,
    frameGeometry,
    // Moves the pointer to the centre of the first element matching `selector` and clicks
    // (button 1, or the one given: 3 is the right button).
    async click(selector, button = 1) {
      // Scrolled into view first, measured once the scroll has been drawn.
      const rect = await host.eval(`
        const element = document.querySelector(${JSON.stringify(selector)});
        if (!element) return null;
        element.scrollIntoView({block: 'center', behavior: 'instant'});
        for (let i = 0; i < 2; i += 1) await new Promise((resolve) => requestAnimationFrame(resolve));
        const r = element.getBoundingClientRect();
        return [r.left + r.width / 2, r.top + r.height / 2];`);
      if (!rect) throw new Error(`no element ${selector} to click`);
      const view = await host.eval('return [document.documentElement.clientWidth, document.documentElement.clientHeight]');
      if (rect[0] < 0 || rect[1] < 0 || rect[0] >= view[0] || rect[1] >= view[1]) {
        throw new Error(`${selector} lies outside the view at ${rect}`);
      }
      const origin = await viewportOrigin();
      const x = Math.round(origin.x + rect[0]);
      const y = Math.round(origin.y + rect[1]);
      await x11('xdotool', 'mousemove', '--sync', String(x), String(y));
      await x11('xdotool', 'click', String(button));
    },
    // Key names as xdotool spells them ('Tab', 'shift+Tab', 'Down', 'Return', 'ctrl+a').
    async keys(...names) {
      for (const name of names) await x11('xdotool', 'key', '--clearmodifiers', name);
    },
    async type(text) {
      await x11('xdotool', 'type', '--delay', '30', text);
    },
    // A PNG of the whole screen.
    async screenshot(file) {
      await x11('import', '-window', 'root', file);
    },
  };
}
