/**
 * Camera and microphone streams for the cards, whether the page is shown or hidden.
 *
 * A shown page asks the web view (getUserMedia). A hidden page (window minimized, or on another
 * workspace) cannot: WebKit holds every new capture request of a hidden view until the view is
 * shown again, while the tracks the page already has keep delivering. So a hidden page makes
 * its new stream of clones of the latest live track of that kind it holds; each clone is a
 * track of its own, stopped on its own. Only when it holds none does the request go to the web
 * view, which then answers once the window is shown again.
 */

export type MediaKind = 'audio' | 'video';

// Every track handed out or passed to holdTracksOf, newest last. Ended ones are dropped
// whenever the set is used, so it never outgrows the streams in use.
const held = new Set<MediaStreamTrack>();

function dropEnded() {
  for (const track of held) if (track.readyState === 'ended') held.delete(track);
}

/** Remembers a stream's tracks as sources for the streams of a hidden page. */
export function holdTracksOf(stream: MediaStream): MediaStream {
  dropEnded();
  for (const track of stream.getTracks()) held.add(track);
  return stream;
}

function latestLiveTrack(kind: MediaKind): MediaStreamTrack | undefined {
  dropEnded();
  return [...held].reverse().find((track) => track.kind === kind);
}

function cloneOfLiveTrack(kind: MediaKind): MediaStream | null {
  const source = latestLiveTrack(kind);
  return source ? holdTracksOf(new MediaStream([source.clone()])) : null;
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

/** A new stream of one kind, with no further constraints; rejects as getUserMedia does. */
export async function requestStream(kind: MediaKind): Promise<MediaStream> {
  if (document.visibilityState === 'hidden') {
    const copy = cloneOfLiveTrack(kind);
    if (copy) return copy;
  }
  const request = navigator.mediaDevices.getUserMedia(kind === 'audio' ? { audio: true } : { video: true });
  // The window may be minimized while the request is under way: it would then wait for the
  // window to come back.
  const hidden = whenHidden();
  let answer: MediaStream | null;
  try {
    answer = await Promise.race([request, hidden.promise]);
  } finally {
    hidden.cancel();
  }
  if (answer) return holdTracksOf(answer);
  const copy = cloneOfLiveTrack(kind);
  if (!copy) return holdTracksOf(await request);
  request.then(stopAll, () => undefined);
  return copy;
}
