import { listen, ssh, terminalOutputStream } from '@/shared/lib/bridge';

import { createOutputAcks } from './outputAcks';

// One page-wide "pty-output" listener, routing each chunk to its terminal's view. A new tab's
// first prompt can arrive before React has mounted its emulator; it is kept here until the view
// attaches, so nothing the shell printed first is lost. Output for a terminal whose view has
// let go of it for good (its tab closed) is dropped: nobody would ever read it.
//
// A local terminal's view also reads the rest of its output as bytes, from the host's stream:
// the stream's first line says how many UTF-16 units came as events before it, and its bytes go
// to the view only once those have. The stream ends before "pty-exit" (see outputEnded).
//
// A remote terminal's output is acknowledged here as its view takes it, so the back end reads
// the channel only as fast as the page keeps up; until a view is attached nothing is
// acknowledged, and the back end stops reading at its window.
export type OutputChunk = string | Uint8Array;
type Sink = (data: OutputChunk) => void;

const MAX_EARLY_CHARS = 1 << 20;
const sinks = new Map<string, Sink>();
const early = new Map<string, { chunks: OutputChunk[]; chars: number }>();
const closed = new Set<string>();
let started: Promise<unknown> | null = null;

interface ByteRoute {
  abort: AbortController;
  /** UTF-16 units of "pty-output" seen for the terminal. */
  eventUnits: number;
  /** The units the stream comes after, once its first line is read. */
  after: number | null;
  held: Uint8Array[];
  streamDone: boolean;
  /** "pty-exit" came: every event of the terminal is in. */
  exitSeen: boolean;
  ended: Promise<void>;
  end: () => void;
}
const byteRoutes = new Map<string, ByteRoute>();
const eventUnits = new Map<string, number>();
const remoteAcks = new Map<string, ReturnType<typeof createOutputAcks>>();

const isRemote = (id: string) => id.startsWith('ssh-term-');

function taken(id: string, data: OutputChunk): void {
  if (!isRemote(id) || typeof data !== 'string') return;
  let acks = remoteAcks.get(id);
  if (!acks) {
    acks = createOutputAcks(id, ssh.ackOutput);
    remoteAcks.set(id, acks);
  }
  acks.taken(data.length);
}

function deliver(id: string, data: OutputChunk): void {
  const sink = sinks.get(id);
  if (sink) {
    sink(data);
    taken(id, data);
    return;
  }
  if (closed.has(id)) return;
  const kept = early.get(id) ?? { chunks: [], chars: 0 };
  if (kept.chars + data.length > MAX_EARLY_CHARS) return;
  kept.chunks.push(data);
  kept.chars += data.length;
  early.set(id, kept);
}

/** Hands on held bytes once the events they follow are in; ends the route when all is out. */
function settle(id: string, r: ByteRoute): void {
  if (r.after === null || (r.eventUnits < r.after && !r.exitSeen)) {
    if (r.streamDone && r.after === null) r.end();
    return;
  }
  const held = r.held;
  r.held = [];
  for (const bytes of held) deliver(id, bytes);
  if (r.streamDone) r.end();
}

function route(id: string, data: string): void {
  const r = byteRoutes.get(id);
  if (r) r.eventUnits += data.length;
  else eventUnits.set(id, (eventUnits.get(id) ?? 0) + data.length);
  deliver(id, data);
  if (r && (r.held.length > 0 || r.streamDone)) settle(id, r);
}

const NEWLINE = 0x0a;

async function readStream(id: string, r: ByteRoute): Promise<void> {
  try {
    const reader = await terminalOutputStream(id, r.abort.signal);
    if (!reader) return;
    let head: number[] | null = [];
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return;
      let bytes = value;
      if (head) {
        const at = bytes.indexOf(NEWLINE);
        if (at < 0) {
          for (const b of bytes) head.push(b);
          continue;
        }
        for (const b of bytes.subarray(0, at)) head.push(b);
        r.after = Number(String.fromCharCode(...head));
        head = null;
        bytes = bytes.subarray(at + 1);
      }
      if (bytes.length === 0) continue;
      if (r.held.length === 0 && r.eventUnits >= (r.after ?? 0)) deliver(id, bytes);
      else r.held.push(bytes);
    }
  } catch {
    // aborted (the tab went) or the host has no stream: the events carry the output
  } finally {
    r.streamDone = true;
    settle(id, r);
  }
}

function openBytes(id: string): void {
  if (isRemote(id) || byteRoutes.has(id)) return;
  let end = () => {};
  const ended = new Promise<void>((resolve) => (end = resolve));
  const r: ByteRoute = {
    abort: new AbortController(),
    eventUnits: eventUnits.get(id) ?? 0,
    after: null,
    held: [],
    streamDone: false,
    exitSeen: false,
    ended,
    end,
  };
  eventUnits.delete(id);
  byteRoutes.set(id, r);
  void readStream(id, r);
}

/** Starts the listener once; await it before a terminal is spawned. */
export function startOutputRouter(): Promise<unknown> {
  started ??= listen('pty-output', ({ payload }) => route(payload.id, payload.data)).catch((err: unknown) => {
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
  if (kept)
    for (const chunk of kept.chunks) {
      sink(chunk);
      taken(id, chunk);
    }
  sinks.set(id, sink);
  openBytes(id);
  return () => {
    if (sinks.get(id) === sink) dropOutput(id);
  };
}

/**
 * The terminal's "pty-exit" came; resolves once all of its output has been handed on (at once
 * without a stream).
 */
export function outputEnded(id: string): Promise<void> {
  const r = byteRoutes.get(id);
  if (!r) return Promise.resolve();
  r.exitSeen = true;
  settle(id, r);
  return r.ended;
}

/** The terminal's tab is gone: what it still prints is dropped, what was kept for it too. */
export function dropOutput(id: string): void {
  sinks.delete(id);
  early.delete(id);
  eventUnits.delete(id);
  remoteAcks.get(id)?.dispose();
  remoteAcks.delete(id);
  closed.add(id);
  const r = byteRoutes.get(id);
  if (r) {
    byteRoutes.delete(id);
    r.abort.abort();
    r.end();
  }
}
