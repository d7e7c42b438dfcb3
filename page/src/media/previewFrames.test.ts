import { afterPreviewFrame, PREVIEW_STALL_MS, setPreviewVideo } from './previewFrames';

// A preview whose frames the test shows one at a time.
class FakePreview {
  private readonly pending = new Map<number, VideoFrameRequestCallback>();
  private next = 1;
  requestVideoFrameCallback(callback: VideoFrameRequestCallback) {
    this.pending.set(this.next, callback);
    return this.next++;
  }
  cancelVideoFrameCallback(id: number) {
    this.pending.delete(id);
  }
  get waiting() {
    return this.pending.size;
  }
  showFrame(now: number) {
    const callbacks = [...this.pending.values()];
    this.pending.clear();
    callbacks.forEach((callback) => callback(now, {} as VideoFrameCallbackMetadata));
  }
}

const displayFrames = new Map<number, FrameRequestCallback>();
let nextDisplayFrame = 1;
function refreshDisplay(now: number) {
  const callbacks = [...displayFrames.values()];
  displayFrames.clear();
  callbacks.forEach((callback) => callback(now));
}

beforeEach(() => {
  vi.useFakeTimers();
  displayFrames.clear();
  vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => (displayFrames.set(nextDisplayFrame, cb), nextDisplayFrame++));
  vi.stubGlobal('cancelAnimationFrame', (id: number) => displayFrames.delete(id));
});
afterEach(() => {
  setPreviewVideo(null);
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const asVideo = (preview: FakePreview | object) => preview as unknown as HTMLVideoElement;

describe('afterPreviewFrame', () => {
  it.each([
    ['no preview is shown', null],
    ['the engine cannot report video frames', {}],
  ])('draws with the display when %s', (_case, video) => {
    setPreviewVideo(video && asVideo(video));
    const draw = vi.fn();
    afterPreviewFrame(draw);
    refreshDisplay(16);
    expect(draw.mock.calls).toEqual([[16]]);
  });

  it("draws with the preview's next frame only, once", () => {
    const preview = new FakePreview();
    setPreviewVideo(asVideo(preview));
    const draw = vi.fn();
    afterPreviewFrame(draw);
    refreshDisplay(16);
    expect(draw).not.toHaveBeenCalled();
    preview.showFrame(100);
    vi.advanceTimersByTime(PREVIEW_STALL_MS * 2);
    refreshDisplay(300);
    expect(draw.mock.calls).toEqual([[100]]);
  });

  it('goes on with the display when the preview shows no frame in time', () => {
    const preview = new FakePreview();
    setPreviewVideo(asVideo(preview));
    const draw = vi.fn();
    afterPreviewFrame(draw);
    vi.advanceTimersByTime(PREVIEW_STALL_MS);
    expect(preview.waiting).toBe(0);
    preview.showFrame(260);
    refreshDisplay(270);
    expect(draw.mock.calls).toEqual([[270]]);
  });

  it('cancels whichever call is pending', () => {
    const preview = new FakePreview();
    setPreviewVideo(asVideo(preview));
    const draw = vi.fn();
    afterPreviewFrame(draw)();
    expect(preview.waiting).toBe(0);
    const cancelLate = afterPreviewFrame(draw);
    vi.advanceTimersByTime(PREVIEW_STALL_MS);
    cancelLate();
    preview.showFrame(300);
    refreshDisplay(300);
    vi.advanceTimersByTime(PREVIEW_STALL_MS);
    expect(draw).not.toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
  });
});
