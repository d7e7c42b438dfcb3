/**
 * Camera and microphone streams for a page that may be hidden (window minimized, or on another
 * workspace).
 *
 * WebKit holds every new capture request of a hidden view until the view is shown again, while
 * the tracks the page already has keep delivering. So a hidden page gets its new streams as
 * clones of a track it already holds live on the same device (the camera preview's, the
 * waveform's): the clone shares that track's capture source, so no device is opened twice and
 * nothing is kept open for it. Each clone is a track of its own, stopped on its own. Once every
 * track of a kind has ended, or a request for that kind was refused, a hidden request waits for
 * the web view like any other.
 */

export type MediaKind = 'audio' | 'video';

// Every track the web view or this wrapper handed out, by kind, until it is seen ended.
const handedOut = new Map<MediaKind, Set<MediaStreamTrack>>();

// Only the plain requests the cards make, { audio: true } or { video: true }, are answered
// from clones; the camera preview's request, with its own constraints, always goes to the web
// view (its tracks still serve as sources of clones).
function kindOf(constraints: MediaStreamConstraints | undefined): MediaKind | null {
  const asked = Object.entries(constraints ?? {}).filter(([, value]) => value !== undefined && value !== false);
  if (asked.length !== 1 || asked[0]![1] !== true) return null;
  const name = asked[0]![0];
  return name === 'audio' || name === 'video' ? name : null;
}

function tracksOf(kind: MediaKind): Set<MediaStreamTrack> {
  let tracks = handedOut.get(kind);
  if (!tracks) {
    tracks = new Set();
    handedOut.set(kind, tracks);
  }
  // Stopped and unplugged tracks are forgotten as they are found.
  for (const track of tracks) {
    if (track.readyState !== 'live') tracks.delete(track);
  }
  return tracks;
}

function remember(stream: MediaStream): MediaStream {
  for (const track of stream.getTracks()) {
    if (track.kind === 'audio' || track.kind === 'video') tracksOf(track.kind).add(track);
  }
  return stream;
}

function cloneOfLive(kind: MediaKind): MediaStream | null {
  const [live] = tracksOf(kind);
  return live ? remember(new MediaStream([live.clone()])) : null;
}

/** Resolves with null once the page turns hidden; `cancel` drops the wait. */
function whenHidden() {
  let cancel = () => undefined as void;
  const promise = new Promise<null>((resolve) => {
    const onChange = () => {
      if (document.visibilityState === 'hidden') resolve(null);
    };
    document.addEventListener('visibilitychange', onChange);
    cancel = () => document.removeEventListener('visibilitychange', onChange);
  });
  return { promise, cancel };
}

function stopAll(stream: MediaStream) {
  stream.getTracks().forEach((track) => track.stop());
}

/**
 * Makes `devices.getUserMedia` answer a hidden page with clones of its live tracks. Requests of
 * other shapes, and those of a shown page, go to the web view as before. Given
 * MediaDevices.prototype, it serves navigator.mediaDevices whatever becomes of that object's
 * script wrapper (WebKit drops it, and any property the page set on it, when nothing in the
 * page refers to it).
 */
export function keepCapturingWhileHidden(devices: Pick<MediaDevices, 'getUserMedia'>): void {
  const ask = devices.getUserMedia;
  devices.getUserMedia = async function (this: MediaDevices, constraints?: MediaStreamConstraints) {
    const kind = kindOf(constraints);
    if (!kind) return remember(await ask.call(this, constraints));
    if (document.visibilityState === 'hidden') {
      const copy = cloneOfLive(kind);
      if (copy) return copy;
    }
    const request = ask.call(this, constraints).then(remember, (error: unknown) => {
      // The web view no longer grants the device: no clone of an earlier grant is handed out.
      handedOut.delete(kind);
      throw error;
    });
    // The window may be minimized while the request is under way, which then waits for the
    // window to come back.
    const hidden = whenHidden();
    let answer: MediaStream | null;
    try {
      answer = await Promise.race([request, hidden.promise]);
    } finally {
      hidden.cancel();
    }
    if (answer) return answer;
    const copy = cloneOfLive(kind);
    if (!copy) return request;
    request.then(stopAll, () => undefined);
    return copy;
  };
}
