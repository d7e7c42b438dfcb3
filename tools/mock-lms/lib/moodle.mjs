// What the LMS web service answers: Moodle's REST error objects, parameter
// checks in the style of its external API, and the plugin's seven functions.

export function moodleError(errorcode, message, exception = 'moodle_exception', debuginfo) {
  const error = { exception, errorcode, message };
  if (debuginfo !== undefined) error.debuginfo = debuginfo;
  return error;
}

export const INVALID_TOKEN = () => moodleError('invalidtoken', 'Invalid token - token not found');
export const INVALID_RECORD = () =>
  moodleError(
    'invalidrecord',
    "Can't find data record in database table external_functions.",
    'dml_missing_record_exception',
  );
export const invalidParameter = (debuginfo) =>
  moodleError('invalidparameter', 'Invalid parameter value detected', 'invalid_parameter_exception', debuginfo);

// PARAM_INT: the text must clean to the same integer; PARAM_RAW/TEXT: any text.
const INT = 'int';
const RAW = 'raw';

export const FUNCTIONS = {
  block_qorvel_get_userinfo: { token: RAW },
  set_update_connect_moodle_qorvel: { userid: INT, quizid: INT, token: RAW, status_connection: RAW },
  block_qorvel_getip: { userid: INT },
  qorvel_ip: { userid: INT, quizid: INT, moodle_ip: RAW, qv_ip: RAW },
  qorvel_webcam: { userid: INT, quizid: INT, image: RAW },
  qorvel_screens: { userid: INT, quizid: INT, image: RAW },
  qorvel_audio: { userid: INT, quizid: INT, audio: RAW },
};

/** Checks a function's own fields; returns an error object or null. */
export function checkParameters(wsfunction, params) {
  const declared = FUNCTIONS[wsfunction];
  const unexpected = Object.keys(params).filter((k) => !(k in declared));
  if (unexpected.length > 0) {
    return invalidParameter(`Unexpected keys (${unexpected.join(', ')}) detected in parameter array.`);
  }
  for (const [name, type] of Object.entries(declared)) {
    if (!(name in params)) return invalidParameter(`${name} => Invalid parameter value detected (Missing required key in single structure: ${name})`);
    if (type === INT && !/^-?\d+$/.test(params[name])) {
      return invalidParameter(
        `${name} => Invalid parameter value detected (Invalid external api parameter: the value is "${params[name]}", the server was expecting "int" type)`,
      );
    }
  }
  return null;
}

export function xmlError(error) {
  const esc = (s) => String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;');
  return (
    '<?xml version="1.0" encoding="UTF-8" ?>\n' +
    `<EXCEPTION class="${esc(error.exception)}">\n<ERRORCODE>${esc(error.errorcode)}</ERRORCODE>\n` +
    `<MESSAGE>${esc(error.message)}</MESSAGE>\n</EXCEPTION>\n`
  );
}
