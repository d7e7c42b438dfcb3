import type { Platform } from '../settings/pageSettings';
import { CALL_DEADLINES_MS, type WsFunction } from './callDeadlines';
import { CallDeadlineExceeded, CallLane } from './callLane';
import { parseUserInfo, type UserInfo } from './types';

type Encoding = 'form' | 'multipart';
type Fields = ReadonlyArray<readonly [name: string, value: unknown]>;

export const SERVER_PATH = 'webservice/rest/server.php';

// Image fields carry the data URL with only "+" escaped; the LMS plugin
// decodes them that way.
function escapeImage(dataUrl: string): string {
  return String(dataUrl).replace(/\+/g, '%2B');
}

/**
 * The LMS web-service conventions in one place: the endpoint, the envelope,
 * the two body encodings and the seven functions with their fields in order.
 * Every answer is parsed as JSON whatever its HTTP status; a transport failure,
 * a body that is not JSON or a call past its deadline (callDeadlines.ts) rejects.
 * Each function's calls travel one at a time, in order (CallLane).
 */
export class WebServiceClient {
  private readonly platform: Platform;
  private readonly lanes = new Map<WsFunction, CallLane>();

  constructor(platform: Platform) {
    this.platform = platform;
  }

  async getUserInfo(token_code: string): Promise<UserInfo> {
    const answer = await this.call('block_qorvel_get_userinfo', 'form', [['token', token_code]]);
    return parseUserInfo(answer);
  }

  updateConnection(user: UserInfo, status_connection: string): Promise<unknown> {
    return this.call('set_update_connect_moodle_qorvel', 'form', [
      ['userid', user.info.userid],
      ['quizid', user.config.quizid],
      ['token', user.info.key],
      ['status_connection', status_connection],
    ]);
  }

  getIp(user: UserInfo): Promise<{ ip?: unknown }> {
    return this.call('block_qorvel_getip', 'form', [['userid', user.info.userid]]) as Promise<{ ip?: unknown }>;
  }

  sendIp(user: UserInfo, moodle_ip: unknown, qv_ip: unknown): Promise<unknown> {
    return this.call('qorvel_ip', 'multipart', [
      ['userid', user.info.userid],
      ['quizid', user.config.quizid],
      ['moodle_ip', moodle_ip],
      ['qv_ip', qv_ip],
    ]);
  }

  sendWebcam(user: UserInfo, jpegDataUrl: string): Promise<unknown> {
    return this.call('qorvel_webcam', 'multipart', [
      ['userid', user.info.userid],
      ['quizid', user.config.quizid],
      ['image', escapeImage(jpegDataUrl)],
    ]);
  }

  sendScreen(user: UserInfo, pngDataUrl: string): Promise<unknown> {
    return this.call('qorvel_screens', 'multipart', [
      ['userid', user.info.userid],
      ['quizid', user.config.quizid],
      ['image', escapeImage(pngDataUrl)],
    ]);
  }

  sendAudio(user: UserInfo, webmBase64: string): Promise<unknown> {
    return this.call('qorvel_audio', 'multipart', [
      ['userid', user.info.userid],
      ['quizid', user.config.quizid],
      ['audio', encodeURIComponent(String(webmBase64))],
    ]);
  }

  private call(wsfunction: WsFunction, encoding: Encoding, fields: Fields): Promise<unknown> {
    let lane = this.lanes.get(wsfunction);
    if (!lane) {
      lane = new CallLane();
      this.lanes.set(wsfunction, lane);
    }
    const deadline = CALL_DEADLINES_MS[wsfunction];
    return lane.run(
      deadline,
      () => new CallDeadlineExceeded(wsfunction, deadline),
      (signal) => this.send(wsfunction, encoding, fields, signal),
    );
  }

  private async send(wsfunction: WsFunction, encoding: Encoding, fields: Fields, signal: AbortSignal): Promise<unknown> {
    const all: Fields = [
      ['wstoken', this.platform.token],
      ['wsfunction', wsfunction],
      ['moodlewsrestformat', 'json'],
      ...fields,
    ];
    // A POST whose only header is a form content type is a simple cross-origin
    // request: no preflight, and the default credentials mode sends no cookies.
    let init: RequestInit;
    if (encoding === 'form') {
      const params = new URLSearchParams();
      for (const [name, value] of all) params.append(name, String(value));
      init = {
        method: 'POST',
        headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
        body: params.toString(),
        signal,
      };
    } else {
      // The browser supplies the multipart type with its boundary.
      const form = new FormData();
      for (const [name, value] of all) form.append(name, String(value));
      init = { method: 'POST', body: form, signal };
    }
    // The signal also cuts off an answer whose body is still arriving.
    const response = await fetch(this.platform.url + SERVER_PATH, init);
    const text = await response.text();
    return JSON.parse(text) as unknown;
  }
}
