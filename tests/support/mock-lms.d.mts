export interface RecordedCall {
  seq: number;
  time: string;
  method: string;
  path: string;
  platform?: string | null;
  remote_address: string | null;
  content_type: string | null;
  wsfunction: string | null;
  encoding?: string;
  fields: [string, string][];
  answer?: unknown;
  fault?: string;
  status?: number;
  parse_error?: string;
  /** Request body size, and its time from the request's first bytes to its last. */
  body_bytes?: number;
  receive_ms?: number;
  /** qorvel_screens: the image field's length and its PNG's header (tools/mock-lms/lib/picture.mjs). */
  picture?: {
    wire_chars: number;
    png_bytes?: number;
    width?: number;
    height?: number;
    bit_depth?: number;
    colour_type?: number;
    interlace?: number;
    complete?: boolean;
    error?: string;
  };
  /** A body the client closed before its end (no function ran: `wsfunction` is null). */
  cut_off?: { wsfunction: string | null; content_length: number | null };
  /** Answered only after a stall ended; `abandoned` when the client gave up first. */
  held?: boolean;
  abandoned?: boolean;
}
export interface FaultRequest {
  mode: 'none' | 'down' | 'slow' | 'nonjson' | 'status500' | 'error' | 'nocors';
  delay_ms?: number;
  functions?: string[];
}
export interface MockLms {
  port: number;
  pid: number;
  certFile: string | null;
  certPem: string | null;
  spkiHash: string | null;
  baseUrl(platformPath?: string, host?: string): string;
  /** Every recorded call, or only those whose `seq` is greater than `after`. */
  calls(after?: number): Promise<RecordedCall[]>;
  students(): Promise<Record<string, unknown>[]>;
  fault(request: FaultRequest): Promise<unknown>;
  stall(stalled: boolean): Promise<{ stalled: boolean; held: number }>;
  reset(): Promise<unknown>;
  stop(): Promise<void>;
}
export const DEMO_QUIZZES: string;
export function startMockLms(options?: { config?: string | object; http?: boolean; certDir?: string; port?: number; readBps?: number }): Promise<MockLms>;
