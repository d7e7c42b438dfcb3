// Without a GPU the web view repaints the whole window for every change on the page, so two
// animations that change at different moments cost twice the repaints of one. Drawings paced
// here change the page in the same rendering update as the camera preview's next frame, and
// both are painted by one repaint.

let preview: HTMLVideoElement | null = null;

// A preview that shows no new frame for this long (no stream yet, stream ended, camera
// stalled) no longer paces anything: the drawing goes on with the display's next frame.
export const PREVIEW_STALL_MS = 250;

/** The camera preview whose frames pace drawings from now on; null when none is shown. */
export function setPreviewVideo(video: HTMLVideoElement | null): void {
  preview = video;
}

/**
 * Calls `draw` once: with the preview's next frame, or with the display's next animation frame
 * when no preview is shown or it shows no new frame within PREVIEW_STALL_MS. Returns the
 * function that cancels the call.
 */
export function afterPreviewFrame(draw: (now: number) => void): () => void {
  const video = preview;
  let animationFrame: number | null = null;
  const withDisplay = () => {
    animationFrame = requestAnimationFrame(draw);
  };
  if (!video || typeof video.requestVideoFrameCallback !== 'function') {
    withDisplay();
    return () => {
      if (animationFrame !== null) cancelAnimationFrame(animationFrame);
    };
  }
  const stall = setTimeout(() => {
    video.cancelVideoFrameCallback(videoFrame);
    withDisplay();
  }, PREVIEW_STALL_MS);
  const videoFrame = video.requestVideoFrameCallback((now) => {
    clearTimeout(stall);
    draw(now);
  });
  return () => {
    clearTimeout(stall);
    video.cancelVideoFrameCallback(videoFrame);
    if (animationFrame !== null) cancelAnimationFrame(animationFrame);
  };
}
