/**
 * Camera and microphone streams for a page that may be hidden (window minimized, or on another
 * workspace).
 *
 * WebKit holds every new capture request of a hidden view until the view is shown again, while
 * the tracks the page already has keep delivering. So for each kind the page keeps a reserve: a
 * clone of the track of the web view's latest answer, on the same capture source (no device is
 * opened twice). A hidden page gets its new streams as clones of the reserve; each is a track of
 * its own, stopped on its own. A refused request drops the reserve, so nothing stays open once
 * the web view no longer grants the device.
 */

export type MediaKind = 'audio' | 'video';

const reserves = new Map<MediaKind, MediaStreamTrack>();

// Only the plain requests the cards and the camera preview make: { audio: true } or { video: true }.
function kindOf(constraints: MediaStreamConstraints | undefined): MediaKind | null {
  const asked = Object.entries(constraints ?? {}).filter(([, value]) => value !== undefined && value !== false);
  if (asked.length !== 1 || asked[0]![1] !== true) return null;
  const name = asked[0]![0];
  return name === 'audio' || name === 'video' ? name : null;
}

function dropReserve(kind: MediaKind) {
  reserves.get(kind)?.stop();
  reserves.delete(kind);
}

function keepReserve(kind: MediaKind, stream: MediaStream) {
  const track = stream.getTracks().find((t) => t.kind === kind);
  dropReserve(kind);
  if (track) reserves.set(kind, track.clone());
}

function fromReserve(kind: MediaKind): MediaStream | null {
  const reserve = reserves.get(kind);
  return reserve?.readyState === 'live' ? new MediaStream([reserve.clone()]) : null;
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
 * Makes `devices.getUserMedia` answer a hidden page from the reserves. Requests of other shapes,
 * and those of a shown page, go to the web view as before. Given MediaDevices.prototype, it
 * serves navigator.mediaDevices whatever becomes of that object's script wrapper (WebKit
 * drops it, and any property the page set on it, when nothing in the page refers to it).
 */
export function keepCapturingWhileHidden(devices: Pick<MediaDevices, 'getUserMedia'>): void {
  const ask = devices.getUserMedia;
  devices.getUserMedia = async function (this: MediaDevices, constraints?: MediaStreamConstraints) {
    const kind = kindOf(constraints);
    if (!kind) return ask.call(this, constraints);
    if (document.visibilityState === 'hidden') {
      const copy = fromReserve(kind);
      if (copy) return copy;
    }
    const request = ask.call(this, constraints).then(
      (stream) => {
        keepReserve(kind, stream);
        return stream;
      },
      (error: unknown) => {
        dropReserve(kind);
        throw error;
      },
    );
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
    const copy = fromReserve(kind);
    if (!copy) return request;
    request.then(stopAll, () => undefined);
    return copy;
  };
}
