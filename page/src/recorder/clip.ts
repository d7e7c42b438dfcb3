import { holdAwake, releaseAwake } from '../host/keepAwake';
import { stopTracks } from '../media/tracks';
import { createAudioRecorder, CLIP_TYPE } from './audioRecorder';

// One clip of the microphone card's period: a stream of its own, recorded and read as the
// bare base64 the LMS takes, all within a deadline.

export function requestAudio(): Promise<MediaStream> {
  return navigator.mediaDevices.getUserMedia({ audio: true });
}

function readAsBase64(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result);
      resolve(url.slice(url.indexOf(',') + 1));
    };
    reader.onerror = () => reject(reader.error ?? new Error('Clip unreadable'));
    reader.readAsDataURL(blob);
  });
}

/**
 * `work`'s outcome if it settles before `deadline` (a performance.now() time); otherwise a
 * rejection, and a value that still comes later goes to `discard`.
 */
export function beforeDeadline<T>(work: Promise<T>, deadline: number, discard: (late: T) => void): Promise<T> {
  return new Promise((resolve, reject) => {
    let late = false;
    const timer = setTimeout(() => {
      late = true;
      reject(new Error('No answer in time'));
    }, Math.max(0, deadline - performance.now()));
    work.then(
      (value) => {
        if (late) {
          discard(value);
          return;
        }
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}

/**
 * Records one clip on a stream of its own and gives its bare base64. A clip not recorded by
 * `deadline` (a performance.now() time) fails; its stream and recorder are closed then, or as
 * soon as they arrive.
 */
export async function recordClip(length: number, deadline: number): Promise<string> {
  holdAwake();
  const stream = await beforeDeadline(requestAudio(), deadline, stopTracks);
  let recorder;
  try {
    recorder = await beforeDeadline(createAudioRecorder(stream, { durationMs: length }), deadline, () => undefined);
  } catch (error) {
    stopTracks(stream);
    throw error;
  }
  const chunks: Blob[] = [];
  releaseAwake();
  const clip = await new Promise<Blob>((resolve, reject) => {
    let failure: unknown = null;
    const stopTimer = setTimeout(() => recorder.stop(), length);
    const limitTimer = setTimeout(() => {
      recorder.ondataavailable = null;
      recorder.onerror = null;
      recorder.onstop = null;
      recorder.stop();
      settle(() => reject(new Error('Clip not recorded in time')));
    }, Math.max(0, deadline - performance.now()));
    const settle = (outcome: () => void) => {
      clearTimeout(stopTimer);
      clearTimeout(limitTimer);
      stopTracks(stream);
      outcome();
    };
    recorder.ondataavailable = (event) => chunks.push(event.data);
    recorder.onerror = (error) => (failure ??= error ?? new Error('Recorder failed'));
    recorder.onstop = () =>
      settle(() => (failure !== null ? reject(failure) : resolve(new Blob(chunks, { type: CLIP_TYPE }))));
    try {
      recorder.start();
    } catch (error) {
      settle(() => reject(error));
    }
  });
  return readAsBase64(clip);
}
