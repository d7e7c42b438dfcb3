/**
 * Moodle's web-service server answers a call it could not carry out (a bad token, a missing
 * capability, the plugin's own failure) with HTTP 200 and an exception object instead of the
 * function's answer. Such an answer is a failed call, whatever the function.
 */
export class LmsException extends Error {
  readonly errorcode: string;

  constructor(wsfunction: string, errorcode: string, message: string) {
    super(`${wsfunction}: ${errorcode}: ${message}`);
    this.name = 'LmsException';
    this.errorcode = errorcode;
  }
}

/** The exception object: a string `exception` with an `errorcode` or a `message` beside it. */
export function isMoodleException(answer: unknown): answer is { exception: string; errorcode?: unknown; message?: unknown } {
  if (typeof answer !== 'object' || answer === null || Array.isArray(answer)) return false;
  const fields = answer as Record<string, unknown>;
  return typeof fields.exception === 'string' && ('errorcode' in fields || 'message' in fields);
}
