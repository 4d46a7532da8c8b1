import { listen } from '@/shared/lib/bridge';

// One page-wide "pty-output" listener, routing each chunk to its terminal's view. A new tab's
// first prompt can arrive before React has mounted its emulator; it is kept here until the view
// attaches, so nothing the shell printed first is lost. Output for a terminal whose view has
// let go of it for good (its tab closed) is dropped: nobody would ever read it.
type Sink = (data: string) => void;

const MAX_EARLY_CHARS = 1 << 20;
const sinks = new Map<string, Sink>();
const early = new Map<string, { chunks: string[]; chars: number }>();
const closed = new Set<string>();
let started: Promise<unknown> | null = null;

function route(id: string, data: string): void {
  const sink = sinks.get(id);
  if (sink) {
    sink(data);
    return;
  }
  if (closed.has(id)) return;
  const kept = early.get(id) ?? { chunks: [], chars: 0 };
  if (kept.chars + data.length > MAX_EARLY_CHARS) return;
  kept.chunks.push(data);
  kept.chars += data.length;
  early.set(id, kept);
}

/** Starts the listener once; await it before a terminal is spawned. */
export function startOutputRouter(): Promise<unknown> {
  started ??= listen<{ id: string; data: string }>('pty-output', ({ payload }) =>
    route(payload.id, payload.data),
  ).catch((err: unknown) => {
    started = null;
    console.error('[Terminal] output listener:', err);
  });
  return started;
}

/** Hands the terminal's output to `sink`, first what came before, in order; returns the detach. */
export function attachOutput(id: string, sink: Sink): () => void {
  void startOutputRouter();
  closed.delete(id);
  const kept = early.get(id);
  early.delete(id);
  if (kept) for (const chunk of kept.chunks) sink(chunk);
  sinks.set(id, sink);
  return () => {
    if (sinks.get(id) === sink) dropOutput(id);
  };
}

/** The terminal's tab is gone: what it still prints is dropped, what was kept for it too. */
export function dropOutput(id: string): void {
  sinks.delete(id);
  early.delete(id);
  closed.add(id);
}
