// The test host with everything around it that a suite asks for: a desktop (Xvfb, optionally
// with openbox, a headless Wayland session, or a real GNOME or KDE desktop), a private D-Bus, loopback servers (plain HTTP,
// or HTTPS with a test CA the host trusts or not), the mock LMS, stand-in inhibit services and
// a recording URL handler. Parts start in that order and stop newest first, by process id;
// when a step fails, what had started is stopped before the failure is thrown.

import { execFile } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { after, before } from 'node:test';
import { promisify } from 'node:util';
import { startSessionBus } from './dbus.mjs';
import { startFakeInhibitService } from './fake-inhibit-service.mjs';
import { installFakeUrlHandler } from './fake-url-handler.mjs';
import { startHost } from './host.mjs';
import { startHttpsServer } from './https-server.mjs';
import { startLoopbackServer } from './loopback-http.mjs';
import { DEMO_QUIZZES, startMockLms } from './mock-lms.mjs';
import { startRealDesktop } from './real-desktop.mjs';
import { makeTestCa } from './test-ca.mjs';
import { waylandInput } from './wayland-input.mjs';
import { startWaylandSession } from './wayland-session.mjs';
import { xInput } from './x-input.mjs';
import { startXvfb } from './xvfb.mjs';

const run = promisify(execFile);
export const HOST_PAGE = 'qorvel://app/';

const hexColour = (rgb) => `#${rgb.map((v) => v.toString(16).padStart(2, '0')).join('')}`;

/** The demo quizzes' two platforms and address lookup, served by `mock`. */
function demoDeployment(mock) {
  const quizzes = JSON.parse(readFileSync(DEMO_QUIZZES, 'utf8'));
  const platform = (name) => {
    const entry = quizzes.platforms.find((p) => p.name === name);
    return { name, url: mock.baseUrl(entry.path, '127.0.0.1'), token: entry.tokens[0] };
  };
  return {
    plataforms: [platform('Moodle Presencial'), platform('Moodle Virtual')],
    ip_lookup_url: `${mock.baseUrl('/virtual/moodle/', '127.0.0.1')}blocks/qorvel/get_ip.php`,
    app_identifier: 'edu.valdora.ProctoringQorvel',
    company_name: 'Valdora',
  };
}

// Collects stop steps; stop() runs all of them newest first, then throws what failed.
function stopStack() {
  const steps = [];
  return {
    push: (step) => steps.push(step),
    async stop() {
      const errors = [];
      while (steps.length) {
        const step = steps.pop();
        try {
          await step();
        } catch (error) {
          errors.push(error);
        }
      }
      if (errors.length) throw errors.length === 1 ? errors[0] : new AggregateError(errors, 'stopping the session');
    },
  };
}

/**
 * Starts the session up to the host's page and returns its parts and stop().
 * - screen: Xvfb's options ({width, height, depth, monitors, wm}) plus `background` ([r, g, b],
 *   the root window's solid colour)
 * - wayland: instead of Xvfb, a headless Wayland session with these options (see
 *   wayland-session.mjs) plus `background`; its bus is the session's bus
 * - desktop: instead, a real desktop with these options (real-desktop.mjs: {desktop: 'gnome' |
 *   'kde', background}); its bus is the desktop's bus, `input` types through its compositor
 * - servers: {name: {routes, tls}}: loopback servers answering `routes`; plain HTTP without
 *   `tls`, HTTPS with `tls: 'trusted'` (one test CA the host trusts, shared by these servers)
 *   or `tls: 'untrusted'` (a CA of its own, unknown to the host)
 * - lms: the mock LMS over HTTPS with the demo quizzes; the host trusts its certificate and,
 *   unless `deployment` says otherwise, logs in to it
 * - inhibit: stand-in inhibit services (fake-inhibit-service.mjs) on the private bus, which
 *   then serves as the system bus too
 * - urlHandler: installFakeUrlHandler's options; the host finds the handler first
 * - deployment: the host's deployment, or a function of the started parts that makes it
 * - env: extra environment for the host (e.g. QORVEL_TEST_DEVICES)
 * - beforeHost(parts): runs once everything but the host is up
 * - afterHost(parts): runs once the host's page has loaded (to wait for what the suite needs)
 * @returns the parts ({display, screen | wayland | desktop, bus, servers, ca, mock, inhibit, handler,
 *   deployment, host, input}) and stop()
 */
export async function startHostSession({
  screen = {},
  wayland,
  desktop,
  servers = {},
  lms = false,
  inhibit,
  urlHandler,
  deployment,
  env = {},
  beforeHost,
  afterHost,
} = {}) {
  const stops = stopStack();
  const parts = { servers: {}, stop: () => stops.stop() };
  try {
    const hostEnv = {};
    if (wayland) {
      const { background, ...options } = wayland;
      parts.wayland = await startWaylandSession(options);
      stops.push(() => parts.wayland.stop());
      if (background) await parts.wayland.swaymsg('output', 'HEADLESS-1', 'bg', hexColour(background), 'solid_color');
      parts.display = parts.wayland.display;
      parts.bus = parts.wayland.env.DBUS_SESSION_BUS_ADDRESS;
      Object.assign(hostEnv, parts.wayland.env);
    } else if (desktop) {
      parts.desktop = await startRealDesktop(desktop);
      stops.push(() => parts.desktop.stop());
      parts.bus = parts.desktop.env.DBUS_SESSION_BUS_ADDRESS;
      Object.assign(hostEnv, parts.desktop.env);
    } else {
      const { background, ...options } = screen;
      parts.screen = await startXvfb(options);
      stops.push(() => parts.screen.stop());
      parts.display = parts.screen.display;
      if (background) {
        await run('xsetroot', ['-solid', hexColour(background)], { env: { ...process.env, DISPLAY: parts.display } });
      }
      const bus = await startSessionBus();
      stops.push(() => bus.stop());
      parts.bus = bus.address;
    }

    if (inhibit) {
      parts.inhibit = await startFakeInhibitService({ address: parts.bus, services: inhibit });
      stops.push(() => parts.inhibit.stop());
      hostEnv.DBUS_SYSTEM_BUS_ADDRESS = parts.bus;
    }

    for (const [name, { routes, tls }] of Object.entries(servers)) {
      if (tls && tls !== 'trusted' && tls !== 'untrusted') {
        throw new Error(`server ${name}: tls is 'trusted' or 'untrusted', not ${tls}`);
      }
      if (!tls) {
        const server = await startLoopbackServer(routes);
        stops.push(() => server.close());
        parts.servers[name] = server;
        continue;
      }
      let ca = tls === 'trusted' ? parts.ca : undefined;
      if (!ca) {
        ca = await makeTestCa();
        stops.push(() => ca.cleanup());
        if (tls === 'trusted') parts.ca = ca;
      }
      const server = await startHttpsServer({ key: ca.key, cert: ca.cert, routes });
      stops.push(() => server.stop());
      parts.servers[name] = server;
    }
    if (parts.ca) hostEnv.QORVEL_TEST_TRUSTED_CERT = parts.ca.certFile;

    if (lms) {
      // The host trusts one extra certificate: the mock's or the test CA's.
      if (parts.ca) throw new Error('the mock LMS and a trusted server cannot share the one trusted certificate');
      parts.mock = await startMockLms({ config: DEMO_QUIZZES });
      stops.push(() => parts.mock.stop());
      hostEnv.QORVEL_TEST_TRUSTED_CERT = parts.mock.certFile;
    }

    if (urlHandler) {
      parts.handler = await installFakeUrlHandler(urlHandler);
      stops.push(async () => {
        await parts.handler.waitForFinished();
        await parts.handler.remove();
      });
      Object.assign(hostEnv, parts.handler.env);
    }

    parts.deployment = typeof deployment === 'function' ? deployment(parts) : deployment;
    if (!parts.deployment && parts.mock) parts.deployment = demoDeployment(parts.mock);
    if (beforeHost) await beforeHost(parts);

    const launch = async () => {
      parts.host = await startHost({
        display: parts.display,
        busAddress: parts.bus,
        deployment: parts.deployment,
        env: { ...hostEnv, ...env },
      });
      await parts.host.waitForLoad(HOST_PAGE);
      if (wayland) parts.input = waylandInput({ session: parts.wayland });
      else if (desktop) parts.input = { keys: parts.desktop.keys, type: parts.desktop.type };
      else parts.input = xInput({ display: parts.display, host: parts.host });
    };
    stops.push(() => parts.host?.kill());
    await launch();
    // A new run of the client on the same desktop: the host is ended and started again, with
    // `deployment` when given; the same state folders, so what it kept (a restore token) stays.
    // Resolves with the new {host, input} (a suite's copy of the parts takes them with
    // Object.assign).
    parts.restartHost = async (newDeployment) => {
      await parts.host.kill();
      parts.host = undefined;
      if (newDeployment) parts.deployment = newDeployment;
      await launch();
      return { host: parts.host, input: parts.input };
    };
    if (afterHost) await afterHost(parts);
    return parts;
  } catch (error) {
    await stops.stop().catch((stopError) => {
      throw new AggregateError([error, stopError], `${error.message} (and stopping what had started failed)`);
    });
    throw error;
  }
}

/**
 * Starts a session with `start()` before the tests of the suite around the call (the file, or
 * the describe it is called in) and stops it after them. The object returned takes the
 * session's parts once it has started.
 */
export function sessionForSuite(start) {
  const session = {};
  before(async () => Object.assign(session, await start()));
  after(() => session.stop?.());
  return session;
}
