/** A call abandoned at its deadline, whether still waiting for its turn or on the wire. */
export class CallDeadlineExceeded extends Error {
  constructor(wsfunction: string, deadlineMs: number) {
    super(`${wsfunction}: no answer within ${deadlineMs} ms`);
    this.name = 'CallDeadlineExceeded';
  }
}

/**
 * The calls of one web-service function, put on the wire one at a time in the order they were
 * made: the LMS gets each function's evidence in the order it was taken, and the page's
 * functions together never hold more connections than the web view opens to one host (six),
 * so a slow upload cannot keep the heartbeat waiting behind it.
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

  run<T>(deadlineMs: number, expired: () => Error, send: (signal: AbortSignal) => Promise<T>): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      const controller = new AbortController();
      let onWire = false;
      let over = false;
      // The lane's turn passes on at the answer or at the deadline, whichever comes first.
      const finish = () => {
        if (over) return;
        over = true;
        clearTimeout(timer);
        if (!onWire) return;
        this.busy = false;
        this.startNext();
      };
      const start = () => {
        onWire = true;
        this.busy = true;
        send(controller.signal).then(resolve, reject).finally(finish);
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
