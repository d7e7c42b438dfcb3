import { deferred } from '../testing/deferred';

// Tracks that clone and end the way the web view's do: clones share their capture source, and
// a source that ends (a device unplugged) ends every track on it.
class Source {
  ended = false;
}

class Track {
  private stopped = false;
  readonly kind: 'audio' | 'video';
  readonly source: Source;
  readonly clonedFrom: Track | null;
  constructor(kind: 'audio' | 'video', source = new Source(), clonedFrom: Track | null = null) {
    this.kind = kind;
    this.source = source;
    this.clonedFrom = clonedFrom;
  }
  get readyState() {
    return this.stopped || this.source.ended ? 'ended' : 'live';
  }
  clone() {
    return new Track(this.kind, this.source, this);
  }
  stop() {
    this.stopped = true;
  }
  /** The track of the web view's answer that this one was cloned from, however many times. */
  get origin(): Track {
    return this.clonedFrom ? this.clonedFrom.origin : this;
  }
}

class Stream {
  readonly tracks: Track[];
  constructor(tracks: Track[]) {
    this.tracks = tracks;
  }
  getTracks() {
    return this.tracks;
  }
}

let visibility: DocumentVisibilityState = 'visible';
function setVisibility(value: DocumentVisibilityState) {
  visibility = value;
  document.dispatchEvent(new Event('visibilitychange'));
}

const fresh = (kind: 'audio' | 'video') => new Stream([new Track(kind)]);
const trackOf = (stream: MediaStream) => (stream as unknown as Stream).tracks[0]!;

/**
 * The web view's getUserMedia behind the wrapper, answered by `answer` (a stream, a refusal, or
 * a promise of either); returns the wrapped devices and the web view's own mock.
 */
async function webView(answer: (kind: 'audio' | 'video') => Promise<Stream> | Stream) {
  const { keepCapturingWhileHidden } = await import('./captureStreams');
  const getUserMedia = vi.fn(async (constraints?: MediaStreamConstraints) => answer(constraints?.video ? 'video' : 'audio'));
  const devices = { getUserMedia } as unknown as MediaDevices;
  keepCapturingWhileHidden(devices);
  return { devices, asked: getUserMedia };
}

beforeEach(() => {
  vi.resetModules(); // no tracks remembered from an earlier test
  vi.stubGlobal('MediaStream', Stream);
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => visibility });
  visibility = 'visible';
});
afterEach(() => {
  vi.unstubAllGlobals();
});

describe('keepCapturingWhileHidden', () => {
  it('asks the web view while the page is shown', async () => {
    const { devices, asked } = await webView(fresh);
    const first = await devices.getUserMedia({ audio: true });
    const second = await devices.getUserMedia({ audio: true });
    expect(asked.mock.calls).toEqual([[{ audio: true }], [{ audio: true }]]);
    expect(trackOf(second)).not.toBe(trackOf(first));
    expect(trackOf(second).clonedFrom).toBeNull();
  });

  it('answers a hidden page with clones of a track it holds live, each its own', async () => {
    const { devices, asked } = await webView(fresh);
    const waveform = await devices.getUserMedia({ audio: true });
    const preview = await devices.getUserMedia({ video: { frameRate: { max: 10 } } });
    // A probe closes its stream at once: nothing of it stays open for later.
    const probe = await devices.getUserMedia({ video: true });
    trackOf(probe).stop();
    setVisibility('hidden');

    const hiddenAudio = await devices.getUserMedia({ audio: true });
    const hiddenVideo = await devices.getUserMedia({ video: true });
    trackOf(hiddenVideo).stop();
    const again = await devices.getUserMedia({ video: true });
    expect(asked).toHaveBeenCalledTimes(3);
    expect(trackOf(hiddenAudio).origin).toBe(trackOf(waveform));
    expect(trackOf(hiddenVideo).origin).toBe(trackOf(preview));
    expect([trackOf(waveform).readyState, trackOf(preview).readyState]).toEqual(['live', 'live']);
    expect(trackOf(again).readyState).toBe('live');
  });

  it('hands on clones once the tracks they came from are stopped', async () => {
    const { devices, asked } = await webView(fresh);
    const first = await devices.getUserMedia({ audio: true });
    setVisibility('hidden');
    // The waveform takes each tick's stream before it stops the one before.
    const second = await devices.getUserMedia({ audio: true });
    trackOf(first).stop();
    const third = await devices.getUserMedia({ audio: true });
    trackOf(second).stop();
    expect(asked).toHaveBeenCalledTimes(1);
    expect(trackOf(third).readyState).toBe('live');
    expect(trackOf(third).source).toBe(trackOf(first).source);
  });

  it('asks the web view while hidden when every track has ended, or after a refusal', async () => {
    let refuse = false;
    const { devices, asked } = await webView((kind) => {
      if (refuse) throw new DOMException('Permission denied', 'NotAllowedError');
      return fresh(kind);
    });
    trackOf(await devices.getUserMedia({ audio: true })).source.ended = true; // unplugged
    trackOf(await devices.getUserMedia({ video: true })).stop();
    const kept = await devices.getUserMedia({ video: true });
    refuse = true;
    await expect(devices.getUserMedia({ video: true })).rejects.toThrow('Permission denied');
    setVisibility('hidden');
    await expect(devices.getUserMedia({ audio: true })).rejects.toThrow('Permission denied');
    await expect(devices.getUserMedia({ video: true })).rejects.toThrow('Permission denied');
    expect(asked).toHaveBeenCalledTimes(6);
    expect(trackOf(kept).readyState).toBe('live');
  });

  it('answers with a clone when the page turns hidden during a request, and closes the late answer', async () => {
    const late = deferred<Stream>();
    let calls = 0;
    const { devices } = await webView((kind) => (calls++ === 0 ? fresh(kind) : late.promise));
    const earlier = await devices.getUserMedia({ audio: true });
    const request = devices.getUserMedia({ audio: true });
    setVisibility('hidden');
    expect(trackOf(await request).origin).toBe(trackOf(earlier));

    const lateStream = fresh('audio');
    late.resolve(lateStream);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(lateStream.tracks[0]!.readyState).toBe('ended');
  });

  it('leaves requests of any other shape to the web view', async () => {
    const { devices, asked } = await webView(fresh);
    await devices.getUserMedia({ audio: true });
    setVisibility('hidden');
    for (const constraints of [{ audio: true, video: true }, { audio: { echoCancellation: false } }, {}]) {
      await devices.getUserMedia(constraints);
    }
    expect(asked).toHaveBeenCalledTimes(4);
  });
});
