import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { moodleAddress } from './address.mjs';
import { parseMultipart } from './multipart.mjs';
import { pictureInfo } from './picture.mjs';
import {
  FUNCTIONS,
  INVALID_RECORD,
  INVALID_TOKEN,
  checkParameters,
  moodleError,
  xmlError,
} from './moodle.mjs';

const SERVER_PATH = 'webservice/rest/server.php';
const GET_IP_PATH = 'blocks/qorvel/get_ip.php';
const FAULT_MODES = new Set(['none', 'down', 'slow', 'nonjson', 'status500', 'error', 'nocors']);
const MAX_BODY = 64 * 1024 * 1024;
const PROCTOR_HTML = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'proctor.html');

export function isLoopback(address) {
  return /^(127\.|::1$|::ffff:127\.)/.test(String(address));
}

/**
 * One link shared by every connection, read at most `bitsPerSecond`: each chunk books the
 * link for its length, and the request waits (paused, so TCP holds the sender back) until
 * the link has carried it. Answers how long the chunk still takes, in ms.
 */
function uplink(bitsPerSecond) {
  let freeAt = 0;
  return (chunk) => {
    const now = performance.now();
    freeAt = Math.max(now, freeAt) + (chunk.length * 8 * 1000) / bitsPerSecond;
    return freeAt - now;
  };
}

/** A body whose sender closed the connection before its end; `partial` is what arrived. */
class CutOff extends Error {
  constructor(partial) {
    super('the connection closed before the body ended');
    this.partial = partial;
  }
}

function readBody(req, pace) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    let carried = Promise.resolve();
    req.on('data', (chunk) => {
      const wait = pace?.(chunk) ?? 0;
      if (wait >= 1) {
        req.pause();
        carried = new Promise((done) => setTimeout(done, wait)).then(() => req.resume());
      }
      size += chunk.length;
      if (size > MAX_BODY) {
        reject(new Error('body too large'));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    // The body is read once the link has carried its last chunk.
    req.on('end', () => carried.then(() => resolve(Buffer.concat(chunks))));
    req.on('error', () => reject(new CutOff(Buffer.concat(chunks))));
    req.on('close', () => {
      if (!req.complete) reject(new CutOff(Buffer.concat(chunks)));
    });
  });
}

// The function a cut-off body was calling, if its start names it (the envelope comes first).
function functionOf(partial, query) {
  const text = partial.toString('latin1');
  const match =
    /name="wsfunction"\r\n\r\n([A-Za-z0-9_]+)\r\n/.exec(text) ?? /(?:^|&)wsfunction=([A-Za-z0-9_]+)&/.exec(text);
  return match?.[1] ?? query.get('wsfunction');
}

// PHP fills its POST fields only for these two content types; any other body
// reaches the web service as no fields at all.
function decodeFields(contentType, body) {
  const type = (contentType ?? '').split(';')[0].trim().toLowerCase();
  if (type === 'application/x-www-form-urlencoded') {
    return { encoding: 'form', fields: [...new URLSearchParams(body.toString('utf8'))] };
  }
  if (type === 'multipart/form-data') {
    try {
      return { encoding: 'multipart', fields: parseMultipart(body, contentType).map((p) => [p.name, p.value]) };
    } catch (error) {
      return { encoding: 'multipart', fields: [], parse_error: error.message };
    }
  }
  return { encoding: type || 'none', fields: [] };
}

/** Validates and normalises the quizzes file. */
export function loadConfig(config) {
  const platforms = (config.platforms ?? []).map((p) => {
    if (typeof p.path !== 'string' || !p.path.startsWith('/') || !p.path.endsWith('/moodle/')) {
      throw new Error(`platform path must start with "/" and end with "/moodle/": ${p.path}`);
    }
    const tokens = (p.tokens ?? []).filter((t) => typeof t === 'string' && /^[0-9a-f]{32}$/.test(t));
    if (tokens.length !== (p.tokens ?? []).length) throw new Error(`tokens of ${p.path} must be 32 lower-case hex`);
    return { name: p.name ?? p.path, path: p.path, tokens, quizzes: p.quizzes ?? [] };
  });
  if (platforms.length === 0) throw new Error('no platforms configured');
  return { platforms };
}

/**
 * `readBitsPerSecond`: read request bodies no faster than this over all connections together,
 * like a student's slow uplink (unlimited when absent).
 */
export function createMockLms(rawConfig, { maxRecordBytes = 64 * 1024 * 1024, readBitsPerSecond } = {}) {
  const config = loadConfig(rawConfig);
  const pace = readBitsPerSecond ? uplink(readBitsPerSecond) : null;
  // While stalled, answers wait here (requests are still read and recorded) until the stall ends.
  let stalled = false;
  let held = [];
  let calls = [];
  let recordBytes = 0;
  let seq = 0;
  let fault = { mode: 'none' };
  const students = new Map();
  const issuedKeys = new Map();

  function record(entry) {
    entry.seq = ++seq;
    entry.time = new Date().toISOString();
    entry.bytes = entry.fields?.reduce((n, [k, v]) => n + k.length + v.length, 0) ?? 0;
    calls.push(entry);
    recordBytes += entry.bytes;
    // The record keeps whole images and clips; the oldest go first past the budget.
    while (recordBytes > maxRecordBytes && calls.length > 1) recordBytes -= calls.shift().bytes;
    return entry;
  }

  function faultFor(name) {
    if (fault.mode === 'none') return null;
    if (Array.isArray(fault.functions) && !fault.functions.includes(name)) return null;
    return fault;
  }

  function student(platform, userid, quizid) {
    const id = `${platform.path}|${userid}|${quizid}`;
    if (!students.has(id)) students.set(id, { platform: platform.name, platform_path: platform.path, userid, quizid });
    return students.get(id);
  }

  function findStudent(platform, code) {
    for (const quiz of platform.quizzes) {
      for (const s of quiz.students ?? []) if (s.access_code === code) return { quiz, s };
    }
    return null;
  }

  // The plugin's functions; `remote` is the caller's address as Moodle writes it.
  function runFunction(platform, wsfunction, params, remote) {
    const now = new Date().toISOString();
    switch (wsfunction) {
      case 'block_qorvel_get_userinfo': {
        const found = findStudent(platform, params.token);
        if (!found) return moodleError('invalidaccesscode', 'Access code not found');
        const { quiz, s } = found;
        const key = crypto.randomBytes(16).toString('hex');
        issuedKeys.set(key, s.userid);
        Object.assign(student(platform, s.userid, quiz.quizid), { fullname: s.fullname, login_time: now });
        if (quiz.answer !== undefined) return quiz.answer;
        // The plugin hands the quiz settings over as text holding JSON.
        const config = quiz.config_text ?? JSON.stringify({ quizid: quiz.quizid, ...(quiz.switches ?? {}) });
        return { info: { userid: s.userid, key, fullname: s.fullname ?? '' }, config };
      }
      case 'set_update_connect_moodle_qorvel': {
        let statuses;
        try {
          statuses = JSON.parse(params.status_connection);
        } catch {
          statuses = params.status_connection;
        }
        student(platform, params.userid, params.quizid).heartbeat = {
          status_connection: statuses,
          key_known: issuedKeys.has(params.token) && String(issuedKeys.get(params.token)) === params.userid,
          time: now,
        };
        return { status: true };
      }
      case 'block_qorvel_getip':
        return { ip: remote };
      case 'qorvel_ip':
        student(platform, params.userid, params.quizid).ip = { moodle_ip: params.moodle_ip, qv_ip: params.qv_ip, time: now };
        return { status: true };
      case 'qorvel_webcam':
      case 'qorvel_screens': {
        const slot = wsfunction === 'qorvel_webcam' ? 'webcam' : 'screen';
        student(platform, params.userid, params.quizid)[slot] = { data_url: params.image.replace(/%2B/g, '+'), time: now };
        return { status: true };
      }
      case 'qorvel_audio': {
        let base64;
        try {
          base64 = decodeURIComponent(params.audio);
        } catch {
          base64 = params.audio;
        }
        student(platform, params.userid, params.quizid).audio = { data_url: `data:audio/webm;base64,${base64}`, time: now };
        return { status: true };
      }
      default:
        return INVALID_RECORD();
    }
  }

  function webService(platform, fields, remote) {
    const params = {};
    // PHP keeps the last of repeated names.
    for (const [k, v] of fields) params[k] = v;
    const { wstoken, wsfunction, moodlewsrestformat, ...own } = params;
    let answer;
    if (wstoken === undefined || !platform.tokens.includes(wstoken)) answer = INVALID_TOKEN();
    else if (!Object.hasOwn(FUNCTIONS, wsfunction ?? '')) answer = INVALID_RECORD();
    else answer = checkParameters(wsfunction, own) ?? runFunction(platform, wsfunction, own, remote);
    return { answer, format: moodlewsrestformat === 'json' ? 'json' : 'xml', wsfunction };
  }

  async function send(res, entry, { status = 200, type, body, cors = true }) {
    entry.status = status;
    const headers = { 'Content-Type': type, 'Cache-Control': 'no-store' };
    if (cors) headers['Access-Control-Allow-Origin'] = '*';
    res.writeHead(status, headers);
    res.end(body);
  }

  function endStall() {
    stalled = false;
    const release = held;
    held = [];
    for (const answer of release) answer();
  }

  async function answerWithFaults(res, entry, name, answer, type) {
    if (stalled) {
      entry.held = true;
      // A client that gives up closes its connection before the answer.
      res.once('close', () => {
        if (!res.writableFinished) entry.abandoned = true;
      });
      await new Promise((resolve) => held.push(resolve));
      if (res.destroyed) return undefined;
    }
    const active = faultFor(name);
    entry.fault = active?.mode ?? 'none';
    const plain = { status: 200, type, body: answer };
    if (!active) return send(res, entry, plain);
    switch (active.mode) {
      case 'down':
        entry.status = 0;
        res.socket?.destroy();
        return undefined;
      case 'slow':
        await new Promise((r) => setTimeout(r, active.delay_ms ?? 10000));
        return send(res, entry, plain);
      case 'nonjson':
        return send(res, entry, { status: 200, type: 'text/html; charset=utf-8', body: '<html><body>Service unavailable</body></html>' });
      case 'status500':
        return send(res, entry, { ...plain, status: 500 });
      case 'error':
        return send(res, entry, {
          status: 200,
          type: 'application/json; charset=utf-8',
          body: JSON.stringify(moodleError('servicefault', 'Simulated service failure')),
        });
      case 'nocors':
        return send(res, entry, { ...plain, cors: false });
      default:
        return send(res, entry, plain);
    }
  }

  function json(res, status, value) {
    res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8', 'Access-Control-Allow-Origin': '*', 'Cache-Control': 'no-store' });
    res.end(JSON.stringify(value));
  }

  async function control(req, res, pathname, query, body) {
    if (req.method === 'GET' && pathname === '/__mock/calls') {
      // `after`: only the calls recorded after that sequence number, so a reader polling
      // while calls keep arriving neither misses nor repeats one.
      const after = Number(query.get('after') ?? 0);
      return json(res, 200, calls.filter((c) => c.seq > after).map(({ bytes: _b, ...c }) => c));
    }
    if (req.method === 'GET' && pathname === '/__mock/students') return json(res, 200, [...students.values()]);
    if (req.method === 'GET' && pathname === '/__mock/fault') return json(res, 200, fault);
    if (req.method === 'POST' && pathname === '/__mock/fault') {
      let wanted;
      try {
        wanted = JSON.parse(body.toString('utf8') || '{}');
      } catch {
        return json(res, 400, { error: 'body is not JSON' });
      }
      if (!FAULT_MODES.has(wanted.mode)) return json(res, 400, { error: `unknown mode ${wanted.mode}` });
      fault = { mode: wanted.mode };
      if (wanted.delay_ms !== undefined) fault.delay_ms = Number(wanted.delay_ms);
      if (Array.isArray(wanted.functions)) fault.functions = wanted.functions.map(String);
      return json(res, 200, fault);
    }
    if (pathname === '/__mock/stall') {
      if (req.method === 'POST') {
        let wanted;
        try {
          wanted = JSON.parse(body.toString('utf8') || '{}');
        } catch {
          return json(res, 400, { error: 'body is not JSON' });
        }
        if (typeof wanted.stalled !== 'boolean') return json(res, 400, { error: 'stalled: true or false' });
        if (wanted.stalled) stalled = true;
        else endStall();
      }
      return json(res, 200, { stalled, held: held.length });
    }
    if (req.method === 'POST' && pathname === '/__mock/reset') {
      endStall();
      calls = [];
      recordBytes = 0;
      fault = { mode: 'none' };
      students.clear();
      return json(res, 200, { ok: true });
    }
    return json(res, 404, { error: 'unknown control request' });
  }

  // A body cut off mid-upload reaches PHP short and is discarded: no function runs, so the
  // record keeps it apart (`wsfunction` null) with what it was calling and how much arrived.
  function recordCutOff(req, url, partial, receiveMs) {
    const platform = config.platforms.find((p) => url.pathname.startsWith(p.path));
    const contentLength = Number(req.headers['content-length']);
    record({
      method: req.method,
      path: url.pathname,
      platform: platform?.path ?? null,
      remote_address: moodleAddress(req.socket.remoteAddress),
      content_type: req.headers['content-type'] ?? null,
      wsfunction: null,
      fields: [],
      body_bytes: partial.length,
      receive_ms: receiveMs,
      cut_off: {
        wsfunction: functionOf(partial, url.searchParams),
        content_length: Number.isFinite(contentLength) ? contentLength : null,
      },
    });
  }

  /** Control requests from a trusted channel (the control socket): /__mock/ paths only. */
  async function handleControl(req, res) {
    const url = new URL(req.url, 'http://mock.invalid');
    if (!url.pathname.startsWith('/__mock/')) return json(res, 404, { error: 'control requests only' });
    let body;
    try {
      body = await readBody(req, null);
    } catch {
      return undefined;
    }
    return control(req, res, url.pathname, url.searchParams, body);
  }

  async function handle(req, res) {
    const url = new URL(req.url, 'http://mock.invalid');
    const pathname = url.pathname;
    const arrived = performance.now();
    let body;
    try {
      body = await readBody(req, pathname.startsWith('/__mock/') ? null : pace);
    } catch (error) {
      if (error instanceof CutOff) {
        if (!pathname.startsWith('/__mock/')) recordCutOff(req, url, error.partial, Math.round(performance.now() - arrived));
        return;
      }
      res.writeHead(413, { 'Access-Control-Allow-Origin': '*' });
      res.end();
      return;
    }
    const remote = moodleAddress(req.socket.remoteAddress);

    if (pathname.startsWith('/__mock/')) {
      if (!isLoopback(req.socket.remoteAddress)) return json(res, 403, { error: 'loopback only' });
      return control(req, res, pathname, url.searchParams, body);
    }
    if (pathname === '/' && req.method === 'GET') {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Access-Control-Allow-Origin': '*' });
      res.end(fs.readFileSync(PROCTOR_HTML));
      return;
    }

    // body_bytes and receive_ms: the request body's size and how long it took from the
    // request's first bytes to its last (an upload's time on a slow line).
    const entry = {
      method: req.method,
      path: pathname,
      remote_address: remote,
      content_type: req.headers['content-type'] ?? null,
      body_bytes: body.length,
      receive_ms: Math.round(performance.now() - arrived),
    };
    const platform = config.platforms.find((p) => pathname.startsWith(p.path));
    if (req.method === 'OPTIONS') {
      // Allows no request headers: the page's calls must never need a preflight.
      record(Object.assign(entry, { platform: platform?.path ?? null, wsfunction: null, fields: [] }));
      return send(res, entry, { status: 200, type: 'text/plain; charset=utf-8', body: '' });
    }
    if (platform && pathname === platform.path + GET_IP_PATH) {
      record(Object.assign(entry, { platform: platform.path, wsfunction: 'get_ip.php', fields: [] }));
      return answerWithFaults(res, entry, 'get_ip.php', remote ?? '', 'text/plain; charset=utf-8');
    }
    if (platform && pathname === platform.path + SERVER_PATH) {
      const decoded = decodeFields(req.headers['content-type'], body);
      const fields = [...url.searchParams, ...decoded.fields];
      const { answer, format, wsfunction } = webService(platform, fields, remote);
      record(Object.assign(entry, { platform: platform.path, wsfunction: wsfunction ?? null, encoding: decoded.encoding, fields, answer }));
      if (decoded.parse_error) entry.parse_error = decoded.parse_error;
      const image = fields.findLast(([name]) => name === 'image')?.[1];
      if (wsfunction === 'qorvel_screens' && image !== undefined) entry.picture = pictureInfo(image);
      if (format === 'json') {
        return answerWithFaults(res, entry, wsfunction, JSON.stringify(answer), 'application/json; charset=utf-8');
      }
      // Moodle's REST server speaks XML unless asked for JSON.
      const xml = answer && answer.exception ? xmlError(answer) : `<?xml version="1.0" encoding="UTF-8" ?>\n<RESPONSE/>\n`;
      return answerWithFaults(res, entry, wsfunction, xml, 'application/xml; charset=utf-8');
    }
    record(Object.assign(entry, { wsfunction: null, fields: [], status: 404 }));
    res.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8', 'Access-Control-Allow-Origin': '*' });
    res.end('Not found');
  }

  return { handle, handleControl, config };
}
