// Samples GNOME's own pictures of the screen while the client monitors (window-frames.sh) and
// counts the frames whose window area differs from the first frame's in most of its pixels:
// a window that shows only a repainted card on an empty background.

import { mkdirSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { sourceDir } from '../tests/support/build.mjs';
import { startHostSession } from '../tests/support/host-session.mjs';
import { decodePng } from '../tests/support/png.mjs';
import { BACKGROUND, CODES, formLogin, loginFormShown, serviceCalls, waitFor } from '../tests/support/student-session.mjs';

const seconds = Number(process.argv[2] ?? 110);
const PERIOD_S = 5;
// Below this share of unchanged pixels the window is not the page with a card redrawn (the
// camera preview and the screen card together are about a tenth of it).
const SAME_AT_LEAST = 0.8;
const frames = path.join(sourceDir, 'artifacts', 'window-frames');
rmSync(frames, { recursive: true, force: true });
mkdirSync(frames, { recursive: true });

const isBackground = (p, i) => p[i] === BACKGROUND[0] && p[i + 1] === BACKGROUND[1] && p[i + 2] === BACKGROUND[2];

// The box around what is not the desktop's plain background, below the top bar.
function windowBox({ width, height, rgba }, top = 40) {
  const box = { left: width, top: height, right: -1, bottom: -1 };
  for (let y = top; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      if (isBackground(rgba, (y * width + x) * 4)) continue;
      box.left = Math.min(box.left, x);
      box.right = Math.max(box.right, x);
      box.top = Math.min(box.top, y);
      box.bottom = Math.max(box.bottom, y);
    }
  }
  return box;
}

function sameShare(picture, reference, box) {
  let same = 0;
  let all = 0;
  for (let y = box.top; y <= box.bottom; y += 1) {
    for (let x = box.left; x <= box.right; x += 1) {
      const i = (y * picture.width + x) * 4;
      all += 1;
      if (picture.rgba[i] === reference.rgba[i] && picture.rgba[i + 1] === reference.rgba[i + 1]
        && picture.rgba[i + 2] === reference.rgba[i + 2]) same += 1;
    }
  }
  return same / all;
}

const parts = await startHostSession({ desktop: { desktop: 'gnome', background: BACKGROUND }, lms: true, afterHost: loginFormShown });
try {
  const dialog = parts.desktop.answerScreenCast('Share', 90);
  await formLogin(parts.host, CODES.allOn);
  if ((await dialog).pressed !== 'Share') throw new Error('the screen-sharing dialog was not answered');
  await waitFor(async () => (await serviceCalls(parts.mock)).some((c) => c.wsfunction === 'qorvel_screens'), 'a first screenshot', 60000);
  await parts.desktop.python('sample_screen.py', [frames, String(seconds)], { timeout: (seconds + 60) * 1000 });
} finally {
  await parts.stop();
}

const files = readdirSync(frames).filter((f) => f.endsWith('.png')).sort();
const reference = decodePng(readFileSync(path.join(frames, files[0])));
const box = windowBox(reference);
const odd = [];
let lowest = 1;
for (const file of files) {
  const share = sameShare(decodePng(readFileSync(path.join(frames, file))), reference, box);
  lowest = Math.min(lowest, share);
  if (share < SAME_AT_LEAST) odd.push(`${file} (${(share * 100).toFixed(1)} % unchanged)`);
}
for (const line of odd) console.log(`half-drawn: ${line}`);
console.log(`window ${box.right - box.left + 1}x${box.bottom - box.top + 1} at ${box.left},${box.top}; lowest unchanged share ${(lowest * 100).toFixed(1)} %`);
console.log(`window frames on gnome: ${files.length} sampled in ${seconds} s (${(files.length / seconds).toFixed(1)} a second) over ${Math.floor(seconds / PERIOD_S)} screen-card updates, ${odd.length} half-drawn`);
