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
