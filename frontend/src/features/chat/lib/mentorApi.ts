import { apiRequest } from '@/shared/lib/api';
import { API_BASE } from '@/shared/lib/constants';
import { SseParser } from './sse';

export interface MentorUsage {
  input: number;
  output: number;
}

export interface StreamCallbacks {
  onToken: (text: string) => void;
  onThinking: (text: string) => void;
  onDone: (usage?: MentorUsage) => void;
  onError: (message: string) => void;
}

export interface ChatContext {
  moduleSlug?: string;
  lessonSlug?: string;
  source?: string;
}

const GLOBAL = '__global__';

/** How long the reader works through received events before it lets the page draw and take input. */
const YIELD_AFTER_MS = 8;
const YIELD_AFTER_EVENTS = 500;

/** Thrown when there is no bearer token: nothing is sent without a session. */
export class NoSessionError extends Error {
  constructor() {
    super('No session');
    this.name = 'NoSessionError';
  }
}

export function isAbortError(e: unknown): boolean {
  return typeof e === 'object' && e !== null && (e as { name?: unknown }).name === 'AbortError';
}

function num(v: unknown): number | undefined {
  return typeof v === 'number' && Number.isFinite(v) ? v : undefined;
}

/** The usage record; the service has also been seen to name the counts `input_tokens`/`output_tokens`. */
function usageOf(v: unknown): MentorUsage | undefined {
  if (typeof v !== 'object' || v === null) return undefined;
  const o = v as Record<string, unknown>;
  const input = num(o.input) ?? num(o.input_tokens);
  const output = num(o.output) ?? num(o.output_tokens);
  if (input === undefined || output === undefined) return undefined;
  return { input, output };
}

export function mentorRequestBody(message: string, context?: ChatContext): string {
  const body: Record<string, string> = {
    message,
    moduleSlug: context?.moduleSlug || GLOBAL,
    lessonSlug: context?.lessonSlug || GLOBAL,
  };
  if (context?.source) body.source = context.source;
  return JSON.stringify(body);
}

/**
 * Asks the mentor and streams its answer into `callbacks`. Resolves after exactly one of `onDone` or
 * `onError`; rejects (calling neither) on a refused status, a missing body, a network failure or an
 * abort (an `AbortError`). `base` defaults to the build's API base.
 */
export async function sendMentorMessage(
  message: string,
  accessToken: string,
  callbacks: StreamCallbacks,
  signal?: AbortSignal,
  context?: ChatContext,
  base: string = API_BASE,
): Promise<void> {
  if (!accessToken) throw new NoSessionError();
  const response = await apiRequest(
    '/api/academy/chat',
    accessToken,
    { method: 'POST', body: mentorRequestBody(message, context), signal },
    base,
  );
  if (!response.body) throw new Error('No response body');

  const reader = response.body.getReader();
  // Chunks already received are read without leaving the task: a fast stream would hold the page
  // (no frames, no input) until its end. After a frame's worth of work the loop lets the page run.
  let busySince = performance.now();
  let sinceYield = 0;
  const letPageRun = async () => {
    if (++sinceYield < YIELD_AFTER_EVENTS && performance.now() - busySince < YIELD_AFTER_MS) return;
    await new Promise((resolve) => setTimeout(resolve, 0));
    busySince = performance.now();
    sinceYield = 0;
  };
  const decoder = new TextDecoder('utf-8');
  const parser = new SseParser();
  let usage: MentorUsage | undefined;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      for (const ev of parser.push(decoder.decode(value, { stream: true }))) {
        // Stopped while events of a read were still to handle: none of them is delivered.
        if (signal?.aborted) throw new DOMException('Aborted', 'AbortError');
        if (ev.event !== 'message') continue;
        let obj: Record<string, unknown>;
        try {
          const parsed: unknown = JSON.parse(ev.data);
          if (typeof parsed !== 'object' || parsed === null) continue;
          obj = parsed as Record<string, unknown>;
        } catch {
          continue;
        }
        usage = usageOf(obj.usage) ?? usage;
        if (typeof obj.thinking === 'string' && obj.thinking) callbacks.onThinking(obj.thinking);
        if (typeof obj.text === 'string' && obj.text) callbacks.onToken(obj.text);
        if (obj.done === true) {
          callbacks.onDone(usage);
          return;
        }
        if (typeof obj.error === 'string' && obj.error) {
          callbacks.onError(obj.error);
          return;
        }
        await letPageRun();
      }
    }
  } finally {
    // Stops the download when the answer ended early; the abort case is already released.
    reader.cancel().catch(() => {});
  }
  // Ended without a final event: the answer so far is the answer; a last unterminated event is dropped.
  callbacks.onDone(usage);
}
