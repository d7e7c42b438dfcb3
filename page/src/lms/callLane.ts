/** A call abandoned at its deadline: still waiting for its turn, on the wire, or unable to finish in time. */
export class CallDeadlineExceeded extends Error {
  constructor(wsfunction: string, deadlineMs: number, why = `no answer within ${deadlineMs} ms`) {
    super(`${wsfunction}: ${why}`);
    this.name = 'CallDeadlineExceeded';
  }
}

/**
 * Runs at a call's turn, before it goes on the wire, with the moment (performance.now()) its
 * deadline comes. Returning nothing sends the call at once; a promise sends it when it resolves.
 * Throwing, or a rejected promise, drops the call unsent with that error.
 */
export type BeforeWire = (expiresAt: number) => Promise<void> | void;

/**
 * Calls put on the wire one at a time in the order they were made. The client gives each
 * web-service function a lane of its own (the LMS gets each function's calls in order, and the
 * page's functions together never hold more connections than the web view opens to one host),
 * except the evidence uploads, which share one (evidenceLane.ts).
 *
 * Each call's deadline runs from the moment it is made. At the deadline a call still waiting is
 * dropped without being sent, and a call on the wire is aborted (its request cancelled, its
 * connection given up); either way its promise rejects with CallDeadlineExceeded. So at any
 * moment a lane holds only calls younger than their deadline: a stall of any length leaves no
 * backlog, and what is held in memory does not grow with it.
 */
export class CallLane {
  private readonly waiting: { start: () => void; expiresAt: number }[] = [];
  private busy = false;

  run<T>(
    deadlineMs: number,
    expired: () => Error,
    send: (signal: AbortSignal) => Promise<T>,
    beforeWire?: BeforeWire,
  ): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      const controller = new AbortController();
      let hasTurn = false;
      let over = false;
      // The lane's turn passes on at the answer, at a drop, or at the deadline, whichever comes first.
      const finish = () => {
        if (over) return;
        over = true;
        clearTimeout(timer);
        if (!hasTurn) return;
        this.busy = false;
        this.startNext();
      };
      const goOnWire = () => {
        if (over) return;
        send(controller.signal).then(resolve, reject).finally(finish);
      };
      const start = () => {
        hasTurn = true;
        this.busy = true;
        const drop = (error: unknown) => {
          if (over) return;
          reject(error);
          finish();
        };
        let wait: Promise<void> | void;
        try {
          wait = beforeWire?.(expiresAt);
        } catch (error) {
          drop(error);
          return;
        }
        if (wait) wait.then(goOnWire, drop);
        else goOnWire();
      };
      const expiresAt = performance.now() + deadlineMs;
      const timer = setTimeout(() => {
        const index = this.waiting.findIndex((entry) => entry.start === start);
        if (index >= 0) this.waiting.splice(index, 1);
        const reason = expired();
        controller.abort(reason);
        reject(reason);
        finish();
      }, deadlineMs);
      if (this.busy) this.waiting.push({ start, expiresAt });
      else start();
    });
  }

  // A waiting call whose deadline has come (its timer, due at the same moment, may not have
  // run yet) is skipped: it is never sent.
  private startNext(): void {
    for (let next = this.waiting.shift(); next; next = this.waiting.shift()) {
      if (next.expiresAt > performance.now()) {
        next.start();
        return;
      }
    }
  }
}
