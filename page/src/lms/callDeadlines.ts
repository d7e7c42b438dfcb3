import { FREQUENT_REQUEST_MEDIA } from '../settings/pageSettings';

export type WsFunction =
  | 'block_qorvel_get_userinfo'
  | 'set_update_connect_moodle_qorvel'
  | 'block_qorvel_getip'
  | 'qorvel_ip'
  | 'qorvel_webcam'
  | 'qorvel_screens'
  | 'qorvel_audio';

const PERIOD = FREQUENT_REQUEST_MEDIA;

/**
 * How long each web-service call may take, from the moment it is made (waiting for its turn
 * included) to its parsed answer. A call past its deadline is abandoned and fails like any
 * failed call, so a stalled LMS never piles up evidence that would all arrive at once when it
 * recovers.
 *
 * - Uploads: three periods. They travel one after another in the evidence lane, so an upload
 *   may wait behind the period's other two (and a late one of the period before) before its
 *   own bytes go; three periods leave room for that and for a hiccup, while none arrives more
 *   than 15 s late. An upload that the line, at its estimated rate, could not deliver within
 *   what is left of its deadline is dropped at its turn instead of sent (evidenceLane.ts).
 * - Address check (both calls): two periods. Small bodies, but they share that same uplink;
 *   an answer later than that describes a connection the next check already asks about.
 * - Heartbeat: one period. It is small and the next one, a period later at most, carries the
 *   statuses current by then.
 * - Login: 30 s. The student is waiting for the answer; past that the connection alert tells
 *   them to try again instead of a form that seems to do nothing.
 */
export const CALL_DEADLINES_MS: Readonly<Record<WsFunction, number>> = Object.freeze({
  block_qorvel_get_userinfo: 30000,
  set_update_connect_moodle_qorvel: PERIOD,
  block_qorvel_getip: 2 * PERIOD,
  qorvel_ip: 2 * PERIOD,
  qorvel_webcam: 3 * PERIOD,
  qorvel_screens: 3 * PERIOD,
  qorvel_audio: 3 * PERIOD,
});
