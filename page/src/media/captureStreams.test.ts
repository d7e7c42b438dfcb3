import { deferred } from '../cards/testSupport';

// Tracks that clone and end the way the web view's do.
class Track {
  readyState: 'live' | 'ended' = 'live';
  readonly kind: 'audio' | 'video';
  readonly clonedFrom: Track | null;
  constructor(kind: 'audio' | 'video', clonedFrom: Track | null = null) {
    this.kind = kind;
    this.clonedFrom = clonedFrom;
  }
  clone() {
    return new Track(this.kind, this);
  }
  stop() {
    this.readyState = 'ended';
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

/** getUserMedia answered by the test: `answers` gives each call's stream, or waits. */
function installWebView(answer: (kind: 'audio' | 'video') => Promise<Stream> | Stream) {
  const getUserMedia = vi.fn(async (constraints: MediaStreamConstraints) =>
    answer(constraints.video ? 'video' : 'audio'),
  );
  Object.defineProperty(navigator, 'mediaDevices', { configurable: true, value: { getUserMedia } });
  return getUserMedia;
}

const fresh = (kind: 'audio' | 'video') => new Stream([new Track(kind)]);
const trackOf = (stream: MediaStream) => (stream as unknown as Stream).tracks[0]!;

beforeEach(() => {
  vi.resetModules(); // a fresh set of held tracks for each test
  vi.stubGlobal('MediaStream', Stream);
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => visibility });
  visibility = 'visible';
});
afterEach(() => {
  vi.unstubAllGlobals();
});

describe('requestStream', () => {
  it('asks the web view while the page is shown, even with live tracks held', async () => {
    const { requestStream } = await import('./captureStreams');
    const getUserMedia = installWebView(fresh);
    const first = await requestStream('audio');
    const second = await requestStream('audio');
    expect(getUserMedia).toHaveBeenCalledTimes(2);
    expect(getUserMedia).toHaveBeenLastCalledWith({ audio: true });
    expect(trackOf(second)).not.toBe(trackOf(first));
    expect(trackOf(second).clonedFrom).toBeNull();
  });

  it('clones the latest live track of the kind while hidden, without asking the web view', async () => {
    const { holdTracksOf, requestStream } = await import('./captureStreams');
    const getUserMedia = installWebView(fresh);
    const older = await requestStream('audio');
    const preview = holdTracksOf(fresh('video') as unknown as MediaStream);
    const latest = await requestStream('audio');
    setVisibility('hidden');

    const audio = await requestStream('audio');
    const video = await requestStream('video');
    expect(getUserMedia).toHaveBeenCalledTimes(2);
    expect(trackOf(audio).clonedFrom).toBe(trackOf(latest));
    expect(trackOf(video).clonedFrom).toBe(trackOf(preview));

    // Streams of a hidden page stand on their own: stopping the source leaves the clone.
    trackOf(latest).stop();
    trackOf(older).stop();
    const next = await requestStream('audio');
    expect(trackOf(next).clonedFrom).toBe(trackOf(audio));
    expect(getUserMedia).toHaveBeenCalledTimes(2);
  });

  it('asks the web view while hidden when no live track of the kind is held', async () => {
    const { requestStream } = await import('./captureStreams');
    const getUserMedia = installWebView(fresh);
    trackOf(await requestStream('audio')).stop();
    setVisibility('hidden');
    await requestStream('audio');
    await requestStream('video');
    expect(getUserMedia).toHaveBeenCalledTimes(3);
  });

  it('answers with a clone when the page turns hidden during a request, and closes the late answer', async () => {
    const { requestStream } = await import('./captureStreams');
    const late = deferred<Stream>();
    let calls = 0;
    installWebView((kind) => (calls++ === 0 ? fresh(kind) : late.promise));
    const held = await requestStream('audio');
    const request = requestStream('audio');
    await Promise.resolve();
    setVisibility('hidden');
    const answer = await request;
    expect(trackOf(answer).clonedFrom).toBe(trackOf(held));

    const lateStream = fresh('audio');
    late.resolve(lateStream);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(lateStream.tracks[0]!.readyState).toBe('ended');
  });

  it('rejects as the web view does', async () => {
    const { requestStream } = await import('./captureStreams');
    installWebView(() => Promise.reject(new DOMException('Permission denied', 'NotAllowedError')));
    await expect(requestStream('video')).rejects.toThrow('Permission denied');
  });
});
