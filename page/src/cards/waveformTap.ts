import { stopTracks } from '../media/tracks';

// fftSize 512 gives 256 time-domain samples per read.
const FFT_SIZE = 512;

/**
 * The waveform's side of the microphone: one stream at a time, on an audio context of its
 * own that is closed with it. WebKit frees a stream source's capture pipeline only with its
 * context, so one context kept for the card's life would keep every tick's pipeline. A
 * running context costs the web view an output pipeline, minimized or not, so the context is
 * suspended while the page is hidden (no animation frame runs then, so nothing would be
 * drawn), a context made then is left suspended, and it is resumed as soon as the page is
 * shown. Clips are recorded on contexts of their own, which this never touches.
 */
export class WaveformTap {
  private context: AudioContext | null = null;
  private analyser: AnalyserNode | null = null;
  private source: MediaStreamAudioSourceNode | null = null;
  private stream: MediaStream | null = null;
  // Every context's analyser has the same size, so one buffer serves them all.
  private readonly samples: Uint8Array<ArrayBuffer> = new Uint8Array(FFT_SIZE / 2);
  private readonly followVisibility = () => this.matchVisibility();

  constructor() {
    document.addEventListener('visibilitychange', this.followVisibility);
  }

  /**
   * Draws from `stream` from now on, into the analyser only (nothing is played); the previous
   * stream is disconnected and its tracks stopped. When the audio layer refuses the stream,
   * its tracks are stopped and the error thrown.
   */
  attach(stream: MediaStream): void {
    this.detach();
    try {
      const { context, analyser } = this.open();
      const source = context.createMediaStreamSource(stream);
      source.connect(analyser);
      this.source = source;
      this.stream = stream;
      this.matchVisibility();
    } catch (error) {
      stopTracks(stream);
      throw error;
    }
  }

  /** The current time-domain bytes (128 is silence), or null while no stream is attached. */
  read(): Uint8Array | null {
    if (!this.analyser || !this.source) return null;
    this.analyser.getByteTimeDomainData(this.samples);
    return this.samples;
  }

  /** Closes the stream, its context and the visibility listener; nothing more is read. */
  close(): void {
    document.removeEventListener('visibilitychange', this.followVisibility);
    this.detach();
  }

  // WebKit never frees a stream source left connected to the analyser, even once its context
  // is closed, so the source is disconnected before the context is closed.
  private detach(): void {
    this.source?.disconnect();
    this.source = null;
    stopTracks(this.stream);
    this.stream = null;
    this.context?.close().catch(() => undefined);
    this.context = null;
    this.analyser = null;
  }

  // A context for each stream; nothing is made for a card never granted the microphone.
  private open(): { context: AudioContext; analyser: AnalyserNode } {
    const context = new AudioContext();
    let analyser: AnalyserNode;
    try {
      analyser = context.createAnalyser();
      analyser.fftSize = FFT_SIZE;
    } catch (error) {
      context.close().catch(() => undefined);
      throw error;
    }
    this.context = context;
    this.analyser = analyser;
    return { context, analyser };
  }

  private matchVisibility(): void {
    const context = this.context;
    if (!context || context.state === 'closed') return;
    // A context may also start suspended, without a user gesture; resuming covers that too.
    if (document.visibilityState === 'hidden') context.suspend().catch(() => undefined);
    else context.resume().catch(() => undefined);
  }
}
