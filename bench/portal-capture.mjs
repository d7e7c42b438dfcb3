// Runs bench_portal_capture inside a headless Wayland session for each portal path, with a
// desktop-like 1920 × 1080 picture on the output (and in the screen cast stream). See
// portal-capture.sh.

import { execFile } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { built } from '../tests/support/build.mjs';
import { FAKE_PORTAL_FILE, startFakeScreenCast } from '../tests/support/fake-screencast.mjs';
import { showPng } from '../tests/support/wayland-pictures.mjs';
import { startWaylandSession } from '../tests/support/wayland-session.mjs';

const run = promisify(execFile);
const here = path.dirname(fileURLToPath(import.meta.url));
const bench = built('bench', 'bench_portal_capture');
const count = process.argv[2] ?? '20';
const WIDTH = 1920;
const HEIGHT = 1080;

// The top-left 1920 × 1080 of the 4K desktop picture, as PNG and PPM in the session's folder.
async function desktopPicture(dir) {
  const png = path.join(dir, 'desktop.png');
  const ppm = path.join(dir, 'desktop.ppm');
  const source = path.join(here, 'pictures', 'desktop.png');
  await run('convert', [source, '-crop', `${WIDTH}x${HEIGHT}+0+0`, '+repage', '-alpha', 'off', png]);
  await run('convert', [png, ppm]);
  return { png, ppm };
}

async function measure(label, options, prepare) {
  let picture;
  const session = await startWaylandSession({
    width: WIDTH,
    height: HEIGHT,
    ...options,
    beforePortal: async (s) => {
      picture = await desktopPicture(s.base);
      await prepare?.(s, picture);
    },
  });
  try {
    await showPng(session, picture.png, WIDTH, HEIGHT);
    const { stdout } = await run(bench, [label, count], { env: session.env, timeout: 600000 });
    return stdout.trim();
  } finally {
    await session.stop();
  }
}

const lines = [];
lines.push(await measure('Screenshot portal 1920x1080', {}));
lines.push(await measure('ScreenCast portal 1920x1080', { portals: ['gtk'], portalFiles: { qorveltest: FAKE_PORTAL_FILE } },
  (s, picture) => startFakeScreenCast(s, { picture: picture.ppm, width: WIDTH, height: HEIGHT })));
for (const line of lines) console.log(line);
