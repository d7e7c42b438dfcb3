export interface QuizConfig {
  quizid: number | string;
  ip?: unknown;
  camera?: unknown;
  screencast?: unknown;
  microphone?: unknown;
  [k: string]: unknown;
}

export interface UserInfo {
  config: QuizConfig;
  info: { userid: number | string; key: string; [k: string]: unknown };
  [k: string]: unknown;
}

// A monitor switch is on when it equals 1 under loose comparison, the way the
// LMS plugin writes it: 1, "1" and true all count.
export function isSwitchOn(value: unknown): boolean {
  return value == 1;
}

export class InvalidUserInfo extends Error {}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// The LMS sends `config` as text holding JSON; it is parsed into its place in
// the same object. An answer that cannot drive the dashboard (an LMS error
// object, no `info` object, `config` not text or not a JSON object) is refused.
export function parseUserInfo(answer: unknown): UserInfo {
  if (!isObject(answer)) throw new InvalidUserInfo('answer is not an object');
  if (!isObject(answer.info)) throw new InvalidUserInfo('no info object');
  if (typeof answer.config !== 'string') throw new InvalidUserInfo('config is not text');
  const quizConfig: unknown = JSON.parse(answer.config);
  if (!isObject(quizConfig)) throw new InvalidUserInfo('config is not a JSON object');
  answer.config = quizConfig;
  return answer as unknown as UserInfo;
}
