import { ALL_FORMATS, BufferSource, Input } from 'mediabunny';
import { CLIP_SAMPLE_RATE, createAudioRecorder, type AudioRecorder } from './audioRecorder';
import { opusPacketDurationUs } from './opusToc';

describe('opusPacketDurationUs', () => {
  it.each([
    ['SILK 10 ms, one frame', [0x00], 10000],
    ['SILK 60 ms, one frame', [0x18], 60000],
    ['hybrid 20 ms, two equal frames', [0x6d], 40000],
    ['CELT 2.5 ms, one frame', [0x80], 2500],
    ['CELT 20 ms, one frame', [0xf8], 20000],
    ['CELT 20 ms, two different frames', [0xfa], 40000],
    ['CELT 20 ms, three frames in a code-3 packet', [0xfb, 0x83], 60000],
    ['an empty packet', [], 0],
    ['a code-3 packet without its count', [0xfb], 0],
  ])('%s', (_name, bytes, us) => {
    expect(opusPacketDurationUs(new Uint8Array(bytes))).toBe(us);
  });
});

// 5001 ms of the clip's samples.
const CLIP_FRAMES = Math.round((5001 * CLIP_SAMPLE_RATE) / 1000);
// Input frames in one 20 ms Opus packet.
const PACKET_FRAMES = CLIP_SAMPLE_RATE / 50;

// WebCodecs and Web Audio as far as the Opus/WebM path uses them. The encoder
// emits one CELT 20 ms packet per 20 ms of input frames and stamps every chunk 0,
// as WebKit's does; AudioData.copyTo throws, since it crashes WebKitGTK.
const fake = {
  contexts: [] as FakeContext[],
  encoders: [] as FakeEncoder[],
  frames: 0,
  openAudioData: 0,
};

class FakeEncoder {
  static isConfigSupported = vi.fn(async (config: AudioEncoderConfig) => ({ supported: config.codec === 'opus', config }));
  state = 'unconfigured';
  private pending = 0;
  private readonly output: (chunk: unknown, meta?: unknown) => void;
  readonly error: (e: unknown) => void;
  constructor(init: { output: (chunk: unknown, meta?: unknown) => void; error: (e: unknown) => void }) {
    this.output = init.output;
    this.error = init.error;
    fake.encoders.push(this);
  }
  configure(config: AudioEncoderConfig) {
    expect(config).toEqual({ codec: 'opus', sampleRate: CLIP_SAMPLE_RATE, numberOfChannels: 1, bitrate: 24000 });
    this.state = 'configured';
  }
  encode(data: FakeAudioData) {
    expect(data.format).toBe('f32-planar');
    fake.frames += data.numberOfFrames;
    this.pending += data.numberOfFrames;
    while (this.pending >= PACKET_FRAMES) {
      this.pending -= PACKET_FRAMES;
      this.emit();
    }
  }
  async flush() {
    if (this.pending > 0) this.emit();
    this.pending = 0;
  }
  close() {
    this.state = 'closed';
  }
  private emit() {
    const bytes = [0xf8, 0xff, 0xfe];
    this.output({ byteLength: bytes.length, timestamp: 0, copyTo: (dst: Uint8Array) => dst.set(bytes) });
  }
}

class FakeAudioData {
  readonly format: string;
  readonly numberOfFrames: number;
  constructor(init: AudioDataInit) {
    this.format = init.format;
    this.numberOfFrames = init.numberOfFrames;
    fake.openAudioData++;
  }
  copyTo() {
    throw new Error('AudioData.copyTo must not be called');
  }
  close() {
    fake.openAudioData--;
  }
}

class FakeContext {
  state = 'running';
  readonly destination = {};
  processor: { onaudioprocess: ((e: unknown) => void) | null; connect: () => void; disconnect: () => void } | null = null;
  constructor(options: AudioContextOptions) {
    expect(options.sampleRate).toBe(CLIP_SAMPLE_RATE);
    fake.contexts.push(this);
  }
  createMediaStreamSource() {
    return { connect: vi.fn(), disconnect: vi.fn() };
  }
  createScriptProcessor(size: number, inputs: number, outputs: number) {
    expect([size, inputs, outputs]).toEqual([4096, 1, 1]);
    this.processor = { onaudioprocess: null, connect: vi.fn(), disconnect: vi.fn() };
    return this.processor;
  }
  async resume() {}
  async close() {
    this.state = 'closed';
  }
  /** One processor buffer of a 440 Hz tone; returns what was written to the output. */
  feed(): Float32Array {
    const input = Float32Array.from({ length: 4096 }, (_v, i) => Math.sin(i / 17));
    const output = new Float32Array(4096).fill(0.5);
    this.processor?.onaudioprocess?.({
      inputBuffer: { getChannelData: () => input },
      outputBuffer: { getChannelData: () => output },
    });
    return output;
  }
}

let now = 0;
beforeEach(() => {
  Object.assign(fake, { contexts: [], encoders: [], frames: 0, openAudioData: 0 });
  now = 0;
  vi.spyOn(performance, 'now').mockImplementation(() => now);
  vi.stubGlobal('MediaRecorder', { isTypeSupported: () => false });
  vi.stubGlobal('AudioEncoder', FakeEncoder);
  vi.stubGlobal('AudioData', FakeAudioData);
  vi.stubGlobal('AudioContext', FakeContext);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const STREAM = {} as MediaStream;

function collect(recorder: AudioRecorder) {
  return new Promise<{ clips: Blob[]; error: unknown }>((resolve) => {
    const clips: Blob[] = [];
    let error: unknown = null;
    recorder.ondataavailable = (e) => clips.push(e.data);
    recorder.onerror = (e) => (error = e);
    recorder.onstop = () => resolve({ clips, error });
  });
}

describe('createAudioRecorder', () => {
  it('uses the engine recorder when it can make audio/webm', async () => {
    const made: unknown[] = [];
    class Native {
      static isTypeSupported = (type: string) => type === 'audio/webm';
      constructor(...args: unknown[]) {
        made.push(args);
      }
    }
    vi.stubGlobal('MediaRecorder', Native);
    await createAudioRecorder(STREAM);
    expect(made).toEqual([[STREAM, { mimeType: 'audio/webm', audioBitsPerSecond: 24000 }]]);
    expect(FakeEncoder.isConfigSupported).not.toHaveBeenCalled();
  });

  it.each([
    ['no WebCodecs', () => vi.stubGlobal('AudioEncoder', undefined)],
    ['no Opus encoder', () => FakeEncoder.isConfigSupported.mockResolvedValueOnce({ supported: false, config: {} as AudioEncoderConfig })],
    ['no MediaRecorder and no Web Audio', () => (vi.stubGlobal('MediaRecorder', undefined), vi.stubGlobal('AudioContext', undefined))],
  ])('rejects with %s', async (_name, remove) => {
    remove();
    await expect(createAudioRecorder(STREAM)).rejects.toThrow();
  });

  it('muxes exactly the recorded time of Opus into a WebM clip, silently, and releases everything', async () => {
    const recorder = await createAudioRecorder(STREAM);
    const done = collect(recorder);
    recorder.start();
    const context = fake.contexts[0]!;
    const outputs: Float32Array[] = [];
    // The audio lags behind the clock: a few buffers short of 5001 ms when stop() comes.
    for (let i = 0; i < Math.floor(CLIP_FRAMES / 4096) - 3; i++) outputs.push(context.feed());
    now = 5001;
    recorder.stop();
    // Buffers go on arriving until the recorder lets go of the processor.
    while (context.processor!.onaudioprocess && outputs.length < 80) outputs.push(context.feed());
    const { clips, error } = await done;

    expect(error).toBeNull();
    expect(fake.frames).toBe(CLIP_FRAMES); // 5001 ms, to the sample
    expect(outputs.every((o) => o.every((v) => v === 0))).toBe(true);
    expect(context.state).toBe('closed');
    expect(fake.encoders[0]!.state).toBe('closed');
    expect(fake.openAudioData).toBe(0);
    expect(clips).toHaveLength(1);
    expect(clips[0]!.type).toBe('audio/webm');

    const bytes = await new Promise<ArrayBuffer>((resolve) => {
      const reader = new FileReader(); // jsdom's Blob has no arrayBuffer()
      reader.onload = () => resolve(reader.result as ArrayBuffer);
      reader.readAsArrayBuffer(clips[0]!);
    });
    const input = new Input({ source: new BufferSource(bytes), formats: ALL_FORMATS });
    expect(await input.getMimeType()).toMatch(/^audio\/webm/);
    const track = (await input.getAudioTracks())[0]!;
    expect(track.codec).toBe('opus');
    expect(await input.computeDuration()).toBeCloseTo(5.02, 2); // 251 packets of 20 ms
  });

  it('ends a clip of a given length by itself, however late stop() comes', async () => {
    const recorder = await createAudioRecorder(STREAM, { durationMs: 5001 });
    const done = collect(recorder);
    recorder.start();
    const context = fake.contexts[0]!;
    while (context.processor!.onaudioprocess) context.feed();
    const { clips } = await done;
    expect(fake.frames).toBe(CLIP_FRAMES);
    expect(clips).toHaveLength(1);
    now = 5400;
    recorder.stop(); // the page's timer, late: nothing more happens
    expect(fake.frames).toBe(CLIP_FRAMES);
  });

  it('reports an encoder failure through onerror, delivers no clip and releases everything', async () => {
    const recorder = await createAudioRecorder(STREAM);
    const done = collect(recorder);
    recorder.start();
    fake.contexts[0]!.feed();
    const encoder = fake.encoders[0]!;
    encoder.state = 'closed'; // as WebCodecs leaves an encoder after an error
    encoder.error(new DOMException('encoding failed', 'EncodingError'));
    const { clips, error } = await done;
    expect(String(error)).toMatch(/encoding failed/);
    expect(clips).toEqual([]);
    expect(fake.contexts[0]!.state).toBe('closed');
  });

  it('closes the clip with what it has when the audio stops coming after stop', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      const recorder = await createAudioRecorder(STREAM);
      const done = collect(recorder);
      recorder.start();
      for (let i = 0; i < 10; i++) fake.contexts[0]!.feed();
      now = 5001;
      recorder.stop();
      await vi.advanceTimersByTimeAsync(2000);
      const { clips, error } = await done;
      expect(error).toBeNull();
      expect(fake.frames).toBe(40960);
      expect(clips).toHaveLength(1);
      expect(fake.contexts[0]!.state).toBe('closed');
    } finally {
      vi.useRealTimers();
    }
  });
});
