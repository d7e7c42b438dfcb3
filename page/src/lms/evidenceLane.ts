import { CallLane } from './callLane';
import type { SmallCallsOnWire } from './smallCallsOnWire';
import type { UplinkEstimate } from './uplinkEstimate';

/** The longest an upload waits at its turn for the small calls on the wire to be answered. */
export const SMALL_CALL_WAIT_MS = 1000;

export interface Upload<T> {
  /** Request body bytes. */
  bytes: number;
  deadlineMs: number;
  /** The error of a call past its deadline. */
  expired: () => Error;
  /** The error of a call dropped at its turn because it could not finish before its deadline. */
  wouldNotFinish: () => Error;
  send: (signal: AbortSignal) => Promise<T>;
}

/**
 * The period's uploads (webcam still, audio clip, screenshot) go on the wire one after another,
 * in the order made, each within its own deadline (CallLane): on a slow uplink two uploads at
 * once would only both finish late, and a queue full of pictures keeps the exam's requests and
 * the client's small calls waiting behind it.
 *
 * At its turn an upload first lets the small calls on the wire finish (SMALL_CALL_WAIT_MS at
 * most), then goes only if, at the estimated rate, it can be answered before its deadline:
 * bytes that would be cut off at the deadline only take line time from what can still arrive.
 */
export class EvidenceLane {
  private readonly lane = new CallLane();
  private readonly estimate: UplinkEstimate;
  private readonly smallCalls: SmallCallsOnWire;

  constructor(estimate: UplinkEstimate, smallCalls: SmallCallsOnWire) {
    this.estimate = estimate;
    this.smallCalls = smallCalls;
  }

  run<T>(upload: Upload<T>): Promise<T> {
    return this.lane.run(upload.deadlineMs, upload.expired, upload.send, (expiresAt) => {
      if (!this.smallCalls.onWire) return this.mayGo(upload, expiresAt);
      return this.smallCalls.idle(SMALL_CALL_WAIT_MS).then(() => this.mayGo(upload, expiresAt));
    });
  }

  // Throws the upload's error when it cannot be answered before its deadline.
  private mayGo(upload: Upload<unknown>, expiresAt: number): void {
    const now = performance.now();
    if (now >= expiresAt) throw upload.expired(); // the deadline came while it waited
    if (now + this.estimate.secondsFor(upload.bytes) * 1000 > expiresAt) {
      this.estimate.noteDropped();
      throw upload.wouldNotFinish();
    }
  }
}
