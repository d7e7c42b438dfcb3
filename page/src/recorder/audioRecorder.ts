import { BufferTarget, EncodedAudioPacketSource, EncodedPacket, Output, WebMOutputFormat } from 'mediabunny';
import { opusPacketDurationUs } from './opusToc';

/**
 * The part of MediaRecorder the microphone card uses: start, stop, the data
 * of the whole clip delivered once before `onstop`, and `onerror` before
 * `onstop` when the clip could not be made.
 */
export interface AudioRecorder {
  ondataavailable: ((event: { data: Blob }) => void) | null;
  onerror: ((error: unknown) => void) | null;
  onstop: (() => void) | null;
  start(): void;
  stop(): void;
}

export const CLIP_TYPE = 'audio/webm';
// Wideband Opus (sound up to 8 kHz: speech and the room, as a proctor hears them). The clip's
// audio context renders at this rate and the tap is called for every 4096 samples of it, so a
// third of 48 kHz's rate costs the web view about a sixth less CPU while the client monitors.
export const CLIP_SAMPLE_RATE = 16000;
// A speech bit rate, on every engine: a 5 s clip is about 15 KB, a fifth of what Chromium's
// recorder makes at its default, so the clip takes little of a slow uplink's period.
export const CLIP_BITS_PER_SECOND = 24000;
const ENCODER_CONFIG: AudioEncoderConfig = {
  codec: 'opus',
  sampleRate: CLIP_SAMPLE_RATE,
  numberOfChannels: 1,
  bitrate: CLIP_BITS_PER_SECOND,
};
// After stop, the audio still owed to the clip normally arrives within one
// processor buffer; if the track has ended it never will, so the clip is
// closed with what it has.
const DRAIN_LIMIT_MS = 2000;

export interface AudioRecorderOptions {
  /**
   * The clip's intended length. The WebCodecs layer ends the clip by itself
   * after exactly this many milliseconds of samples, so a late stop() on a
   * busy page does not lengthen it; the engine's recorder ignores it.
   */
  durationMs?: number;
}

/**
 * A recorder of "audio/webm" clips: the engine's own MediaRecorder where it
 * can make that type, otherwise WebCodecs Opus muxed into WebM here (WebKitGTK
 * has no WebM recorder, and its MP4 recordings are malformed). Rejects when
 * neither path is available.
 */
export async function createAudioRecorder(
  stream: MediaStream,
  options: AudioRecorderOptions = {},
): Promise<AudioRecorder> {
  if (typeof MediaRecorder !== 'undefined' && MediaRecorder.isTypeSupported(CLIP_TYPE)) {
    return nativeRecorder(stream);
  }
  if (
    typeof AudioEncoder === 'undefined' ||
    typeof AudioData === 'undefined' ||
    typeof AudioContext === 'undefined'
  ) {
    throw new Error('No way to record audio/webm here');
  }
  const support = await AudioEncoder.isConfigSupported(ENCODER_CONFIG);
  if (!support.supported) throw new Error('No Opus encoder here');
  return new OpusWebmRecorder(stream, options.durationMs);
}

function nativeRecorder(stream: MediaStream): AudioRecorder {
  const native = new MediaRecorder(stream, { mimeType: CLIP_TYPE, audioBitsPerSecond: CLIP_BITS_PER_SECOND });
  const recorder: AudioRecorder = {
    ondataavailable: null,
    onerror: null,
    onstop: null,
    start: () => native.start(),
    stop: () => {
      if (native.state !== 'inactive') native.stop();
    },
  };
  native.ondataavailable = (event) => recorder.ondataavailable?.({ data: event.data });
  native.onerror = (event) => recorder.onerror?.(event);
  native.onstop = () => recorder.onstop?.();
  return recorder;
}

type Phase = 'idle' | 'recording' | 'draining' | 'finished';

/**
 * Mono Opus at 16 kHz from a ScriptProcessor tap, muxed into WebM. The clip
 * holds exactly the samples of the time between start and stop; packet
 * timestamps are counted from the packets' own durations. AudioData.copyTo is
 * never called: it crashes WebKitGTK's web process.
 */
class OpusWebmRecorder implements AudioRecorder {
  ondataavailable: ((event: { data: Blob }) => void) | null = null;
  onerror: ((error: unknown) => void) | null = null;
  onstop: (() => void) | null = null;

  private phase: Phase = 'idle';
  private failure: unknown = null;
  private context: AudioContext | null = null;
  private source: MediaStreamAudioSourceNode | null = null;
  private processor: ScriptProcessorNode | null = null;
  private encoder: AudioEncoder | null = null;
  private readonly target = new BufferTarget();
  private readonly output = new Output({ format: new WebMOutputFormat(), target: this.target });
  private readonly packets = new EncodedAudioPacketSource('opus');
  private muxing: Promise<void> = Promise.resolve();
  private startedAt = 0;
  private samples = 0;
  private readonly maxSamples: number;
  private targetSamples: number;
  private nextTimestampUs = 0;
  private metaSent = false;
  private drainTimer: ReturnType<typeof setTimeout> | undefined;

  private readonly stream: MediaStream;

  constructor(stream: MediaStream, durationMs?: number) {
    this.stream = stream;
    this.maxSamples =
      durationMs === undefined ? Number.POSITIVE_INFINITY : Math.round((durationMs * CLIP_SAMPLE_RATE) / 1000);
    this.targetSamples = this.maxSamples;
  }

  start(): void {
    if (this.phase !== 'idle') throw new DOMException('Recorder already started', 'InvalidStateError');
    this.phase = 'recording';
    try {
      this.output.addAudioTrack(this.packets);
      this.muxing = this.output.start().catch((error: unknown) => this.noteFailure(error));
      this.encoder = new AudioEncoder({
        output: (chunk, meta) => this.onPacket(chunk, meta),
        error: (error) => this.fail(error),
      });
      this.encoder.configure(ENCODER_CONFIG);
      // A context of the clip's own, closed when the clip ends: WebKit frees a stream source's
      // capture pipeline only with its context, never while the context lives on, so a context
      // shared by every clip kept one pipeline (and its threads) per clip for good.
      this.context = new AudioContext({ sampleRate: CLIP_SAMPLE_RATE });
      this.source = this.context.createMediaStreamSource(this.stream);
      this.processor = this.context.createScriptProcessor(4096, 1, 1);
      this.processor.onaudioprocess = (event) => this.onAudio(event);
      this.source.connect(this.processor);
      // A ScriptProcessor only runs while connected to the destination; its
      // output stays silent.
      this.processor.connect(this.context.destination);
      this.context.resume().catch(() => undefined);
      this.startedAt = performance.now();
    } catch (error) {
      this.phase = 'finished';
      this.releaseAudio();
      this.encoder?.close();
      throw error;
    }
  }

  stop(): void {
    if (this.phase !== 'recording') return;
    this.phase = 'draining';
    this.targetSamples = Math.min(
      this.maxSamples,
      Math.round(((performance.now() - this.startedAt) * CLIP_SAMPLE_RATE) / 1000),
    );
    if (this.samples >= this.targetSamples) {
      void this.finish();
      return;
    }
    this.drainTimer = setTimeout(() => void this.finish(), DRAIN_LIMIT_MS);
  }

  private onAudio(event: AudioProcessingEvent): void {
    event.outputBuffer.getChannelData(0).fill(0);
    if (this.phase !== 'recording' && this.phase !== 'draining') return;
    const input = event.inputBuffer.getChannelData(0);
    const take = Math.min(input.length, this.targetSamples - this.samples);
    if (take > 0) {
      const data = new AudioData({
        format: 'f32-planar',
        sampleRate: CLIP_SAMPLE_RATE,
        numberOfChannels: 1,
        numberOfFrames: take,
        timestamp: Math.round((this.samples * 1e6) / CLIP_SAMPLE_RATE),
        // AudioData copies its samples; a view avoids a second copy per buffer.
        data: input.subarray(0, take),
      });
      try {
        this.encoder?.encode(data);
      } finally {
        data.close();
      }
      this.samples += take;
    }
    if (this.samples >= this.targetSamples) void this.finish();
  }

  private onPacket(chunk: EncodedAudioChunk, meta?: EncodedAudioChunkMetadata): void {
    const bytes = new Uint8Array(chunk.byteLength);
    chunk.copyTo(bytes);
    const durationUs = opusPacketDurationUs(bytes);
    const packet = new EncodedPacket(bytes, 'key', this.nextTimestampUs / 1e6, durationUs / 1e6);
    this.nextTimestampUs += durationUs;
    let packetMeta: EncodedAudioChunkMetadata | undefined;
    if (!this.metaSent) {
      this.metaSent = true;
      packetMeta = meta?.decoderConfig
        ? meta
        : { decoderConfig: { codec: 'opus', sampleRate: CLIP_SAMPLE_RATE, numberOfChannels: 1 } };
    }
    this.muxing = this.muxing
      .then(() => this.packets.add(packet, packetMeta))
      .catch((error: unknown) => this.noteFailure(error));
  }

  private noteFailure(error: unknown): void {
    this.failure ??= error;
  }

  private fail(error: unknown): void {
    this.noteFailure(error);
    void this.finish();
  }

  private async finish(): Promise<void> {
    if (this.phase === 'finished') return;
    this.phase = 'finished';
    clearTimeout(this.drainTimer);
    this.releaseAudio();
    let clip: Blob | null = null;
    try {
      const encoder = this.encoder;
      if (encoder && encoder.state === 'configured') await encoder.flush();
      if (encoder && encoder.state !== 'closed') encoder.close();
      await this.muxing;
      if (this.failure !== null) throw this.failure;
      this.packets.close();
      await this.output.finalize();
      if (!this.target.buffer) throw new Error('Empty clip');
      clip = new Blob([this.target.buffer], { type: CLIP_TYPE });
    } catch (error) {
      if (this.encoder && this.encoder.state !== 'closed') this.encoder.close();
      if (this.output.state !== 'finalized') void this.output.cancel().catch(() => undefined);
      this.onerror?.(error);
    }
    if (clip) this.ondataavailable?.({ data: clip });
    this.onstop?.();
  }

  private releaseAudio(): void {
    if (this.processor) this.processor.onaudioprocess = null;
    this.source?.disconnect();
    this.processor?.disconnect();
    if (this.context && this.context.state !== 'closed') this.context.close().catch(() => undefined);
    this.source = null;
    this.processor = null;
    this.context = null;
  }
}
