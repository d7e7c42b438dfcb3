/**
 * The small calls (heartbeat, address check) on the wire right now. An upload about to start
 * waits until none is, so that they do not queue behind its bytes on a slow uplink; the wait is
 * bounded, so that a slow LMS answering them late cannot hold the evidence back.
 */
export class SmallCallsOnWire {
  private count = 0;
  private readonly waiters = new Set<() => void>();

  get onWire(): boolean {
    return this.count > 0;
  }

  /** Runs `call` counted as on the wire until it settles. */
  async track<T>(call: () => Promise<T>): Promise<T> {
    this.count += 1;
    try {
      return await call();
    } finally {
      this.count -= 1;
      if (this.count === 0) for (const wake of [...this.waiters]) wake();
    }
  }

  /** Resolves when no small call is on the wire, or after `limitMs` at the latest. */
  idle(limitMs: number): Promise<void> {
    if (this.count === 0) return Promise.resolve();
    return new Promise((resolve) => {
      const wake = () => {
        clearTimeout(timer);
        this.waiters.delete(wake);
        resolve();
      };
      const timer = setTimeout(wake, limitMs);
      this.waiters.add(wake);
    });
  }
}
