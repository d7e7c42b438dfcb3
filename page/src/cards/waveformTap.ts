import { stopTracks } from '../media/tracks';

// fftSize 512 gives 256 time-domain samples per read.
const FFT_SIZE = 512;

/**
 * The waveform's side of the microphone: one audio context for the card's life, with one
 * stream at a time connected to its analyser. Every running context costs the web view an
 * output pipeline of its own, minimized or not, so streams are swapped on the one context
 * rather than each getting a context, and the context is suspended while the page is hidden
 * (no animation frame runs then, so nothing would be drawn) and resumed as soon as it is shown.
 * Clips are recorded on a context of their own, which this never touches.
 */
export class WaveformTap {
  private context: AudioContext | null = null;
  private analyser: AnalyserNode | null = null;
  private source: MediaStreamAudioSourceNode | null = null;
  private stream: MediaStream | null = null;
  private samples: Uint8Array<ArrayBuffer> = new Uint8Array(FFT_SIZE / 2);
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

  /** Disconnects the context and the visibility listener; nothing more is read. */
  close(): void {
    document.removeEventListener('visibilitychange', this.followVisibility);
    this.detach();
    this.context?.close().catch(() => undefined);
    this.context = null;
    this.analyser = null;
  }

  // WebKit never frees a stream source left connected to the analyser, even once its context
  // is closed: about 370 KiB a tick. So every replaced source is disconnected first.
  private detach(): void {
    this.source?.disconnect();
    this.source = null;
    stopTracks(this.stream);
    this.stream = null;
  }

  // The context is made on the first stream (a card never granted the microphone has none)
  // and again only if the engine has closed it.
  private open(): { context: AudioContext; analyser: AnalyserNode } {
    if (this.context && this.analyser && this.context.state !== 'closed') {
      return { context: this.context, analyser: this.analyser };
    }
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
    this.samples = new Uint8Array(analyser.frequencyBinCount);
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
