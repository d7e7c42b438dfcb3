// Media streams whose tracks remember being stopped, and a getUserMedia that
// hands them out as each test decides.
import { vi } from 'vitest';

export class FakeTrack {
  stopped = false;
  stop() {
    this.stopped = true;
  }
}

export class FakeStream {
  readonly tracks = [new FakeTrack()];
  private readonly all = [...this.tracks];
  readonly kind: 'audio' | 'video';
  constructor(kind: 'audio' | 'video') {
    this.kind = kind;
  }
  getTracks() {
    return this.tracks;
  }
  getVideoTracks() {
    return this.kind === 'video' ? this.tracks : [];
  }
  getAudioTracks() {
    return this.kind === 'audio' ? this.tracks : [];
  }
  removeTrack(track: FakeTrack) {
    this.tracks.splice(this.tracks.indexOf(track), 1);
  }
  get open() {
    return this.all.some((t) => !t.stopped);
  }
}

/**
 * getUserMedia whose answers the test decides, call by call: `decide` returns
 * true to grant, false to refuse, or a promise to answer later.
 */
export function installMedia(decide: (kind: 'audio' | 'video', n: number) => boolean | Promise<boolean> = () => true) {
  const streams: FakeStream[] = [];
  let n = 0;
  const getUserMedia = vi.fn(async (constraints: MediaStreamConstraints) => {
    const kind = constraints.video ? 'video' : 'audio';
    const granted = await decide(kind, n++);
    if (!granted) throw new DOMException('Permission denied', 'NotAllowedError');
    const stream = new FakeStream(kind);
    streams.push(stream);
    return stream as unknown as MediaStream;
  });
  Object.defineProperty(navigator, 'mediaDevices', { configurable: true, value: { getUserMedia } });
  return { streams, getUserMedia, open: () => streams.filter((s) => s.open) };
}
