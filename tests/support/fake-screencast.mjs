// The stand-in screen cast backend (fake-screencast-backend.py) inside a Wayland test session.

import { execFile } from 'node:child_process';
import { createInterface } from 'node:readline';
import { promisify } from 'node:util';
import { fileURLToPath } from 'node:url';
import { built } from './build.mjs';

const SCRIPT = fileURLToPath(new URL('./fake-screencast-backend.py', import.meta.url));
const SOURCE = built('tests/integration/wayland/qorvel_picture_source');
export const FAKE_BACKEND_NAME = 'org.freedesktop.impl.portal.desktop.qorveltest';
// Makes the portal front end take the stand-in for ScreenCast on sway.
export const FAKE_PORTAL_FILE = `[portal]
DBusName=${FAKE_BACKEND_NAME}
Interfaces=org.freedesktop.impl.portal.ScreenCast;
UseIn=sway
`;
// The wlroots backend for the Screenshot portal alone beside it (the stand-in has the screen
// cast): the fallback's pictures are the compositor's.
export const WLR_SCREENSHOT_ONLY = `[portal]
DBusName=org.freedesktop.impl.portal.desktop.wlr
Interfaces=org.freedesktop.impl.portal.Screenshot;
UseIn=sway
`;

/**
 * Starts the backend as a helper of `session`, streaming `picture` (a PPM of width × height).
 * While `refuseFlag` exists as a file, Start answers as a student who declined; while
 * `stillFlag` exists the stream sends a frame only when asked (a still screen), while
 * `silentFlag` exists it sends nothing at all. A session that selects several monitors gets
 * one stream per sway output (name order) showing `monitorPictures` (PPMs of the outputs'
 * sizes, in the same order) at the outputs' places; while `silentMonitorFlag` exists the last
 * of them sends nothing.
 */
export async function startFakeScreenCast(session, { picture, width, height, refuseFlag, stillFlag, silentFlag, monitorPictures = [], silentMonitorFlag }) {
  const args = [SCRIPT, '--name', FAKE_BACKEND_NAME, '--source', SOURCE, '--picture', picture, '--width', String(width), '--height', String(height)];
  for (const file of monitorPictures) args.push('--monitor-picture', file);
  if (refuseFlag) args.push('--refuse-flag', refuseFlag);
  if (stillFlag) args.push('--still-flag', stillFlag);
  if (silentFlag) args.push('--silent-flag', silentFlag);
  if (silentMonitorFlag) args.push('--silent-monitor-flag', silentMonitorFlag);
  const helper = session.spawnHelper('fake-screencast', '/usr/bin/python3', args, { stdout: 'pipe' });
  const records = [];
  let ready;
  const isReady = new Promise((resolve, reject) => {
    ready = resolve;
    helper.child.once('exit', (code) => reject(new Error(`fake screen cast backend exited (${code}): ${helper.log()}`)));
  });
  createInterface({ input: helper.child.stdout }).on('line', (line) => {
    const record = JSON.parse(line);
    if (record.event === 'ready') ready();
    else records.push(record);
  });
  await isReady;
  return {
    records: () => records.slice(),
    calls: (name) => records.filter((r) => r.call === name),
    // As a student stopping the sharing from the desktop: every session closes from the
    // backend's side.
    async closeSessions() {
      await promisify(execFile)('dbus-send', ['--session', '--print-reply', `--dest=${FAKE_BACKEND_NAME}`,
        '/org/freedesktop/portal/desktop', 'org.qorvel.Test.ScreenCast.CloseSessions'], { env: session.env });
    },
  };
}
