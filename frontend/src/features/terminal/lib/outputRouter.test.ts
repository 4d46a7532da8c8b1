import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeHost } from '@/test/fakeHost';
import { attachOutput, dropOutput, outputEnded, startOutputRouter, type OutputChunk } from './outputRouter';

// The host's byte stream of a terminal as the page's fetch sees it: an HTTP body the test
// writes to, piece by piece.
function hostStreams() {
  const opened = new Map<string, ReadableStreamDefaultController<Uint8Array>>();
  const urls: string[] = [];
  vi.stubGlobal('fetch', (url: string) => {
    urls.push(url);
    const id = decodeURIComponent(url.split('/').pop() ?? '');
    if (id === 'term-gone') return Promise.resolve(new Response('no such stream', { status: 404 }));
    const body = new ReadableStream<Uint8Array>({ start: (c) => void opened.set(id, c) });
    return Promise.resolve(new Response(body, { headers: { 'content-type': 'application/octet-stream' } }));
  });
  const bytes = (s: string) => new TextEncoder().encode(s);
  return {
    urls,
    write: (id: string, s: string | Uint8Array) => {
      try {
        opened.get(id)?.enqueue(typeof s === 'string' ? bytes(s) : s);
      } catch {
        // the page let go of the body
      }
    },
    end: (id: string) => opened.get(id)?.close(),
    opened: (id: string) => opened.has(id),
  };
}

// As the emulator reads them: a character cut between two byte pieces is joined again.
function text(chunks: OutputChunk[]) {
  const decoder = new TextDecoder();
  return chunks.map((c) => (typeof c === 'string' ? c : decoder.decode(c, { stream: true }))).join('');
}
const turn = () => new Promise((r) => setTimeout(r, 0));
const event = (id: string, data: string) => fakeHost.emit('pty-output', { id, data });

afterEach(() => vi.unstubAllGlobals());

// One test: the page-wide output listener is registered once per page, and the host's listeners
// are cleared after each test.
describe("a local terminal's output as bytes", () => {
  it('comes after its events, ends before the exit, and falls back to events without a stream', async () => {
    const host = hostStreams();
    await startOutputRouter();
    {
      const got: OutputChunk[] = [];
      event('term-40', 'Пр');
      attachOutput('term-40', (c) => got.push(c));
      await turn();
      expect(host.urls).toEqual(['/.byte-stream/terminal-output/term-40']);

      // Six units came as events before the stream; four are still on their way.
      host.write('term-40', '6\nbytes-');
      host.write('term-40', new Uint8Array([0xd0]));
      await turn();
      expect(text(got)).toBe('Пр');
      event('term-40', 'ив');
      await turn();
      expect(text(got)).toBe('Прив');
      event('term-40', 'ет');
      await turn();
      expect(text(got)).toBe('Приветbytes-');
      // The first byte of a character may end a piece: the emulator keeps it for the next one.
      host.write('term-40', new Uint8Array([0x96]));
      host.write('term-40', '!');
      await turn();
      // "pty-exit" came; the stream has not ended yet.
      let ended = false;
      void outputEnded('term-40').then(() => (ended = true));
      await turn();
      expect(ended).toBe(false);
      host.end('term-40');
      await turn();
      await turn();
      expect(text(got)).toBe('Привет' + 'bytes-Ж!');
      expect(ended).toBe(true);
      dropOutput('term-40');
    }

    {
      // Where the host has no stream, events carry it all, and it ends at once.
      const got: OutputChunk[] = [];
      attachOutput('term-gone', (c) => got.push(c));
      await turn();
      event('term-gone', 'still here');
      await outputEnded('term-gone');
      expect(got).toEqual(['still here']);
      dropOutput('term-gone');
    }

    {
      const got: OutputChunk[] = [];
      attachOutput('term-41', (c) => got.push(c));
      await turn();
      // The stream says it follows two units that never come: at the exit, no more will.
      host.write('term-41', '2\nlast');
      host.end('term-41');
      await turn();
      expect(got).toEqual([]);
      await outputEnded('term-41');
      expect(text(got)).toBe('last');

      // A remote terminal has no stream; what its view takes is acknowledged, what came before
      // the view first when it attaches, and nothing before a view or after its tab went.
      const acked = () => fakeHost.callsTo('ssh_ack_output').map((call) => call.args);
      event('ssh-term-9', 'early');
      await new Promise((r) => setTimeout(r, 20));
      expect(acked()).toEqual([]);
      const remote: OutputChunk[] = [];
      attachOutput('ssh-term-9', (c) => remote.push(c));
      event('ssh-term-9', 'remote');
      expect(host.opened('ssh-term-9')).toBe(false);
      expect(remote).toEqual(['early', 'remote']);
      await new Promise((r) => setTimeout(r, 20));
      expect(acked()).toEqual([{ id: 'ssh-term-9', length: 11 }]);
      dropOutput('ssh-term-9');
      event('ssh-term-9', 'late');
      await new Promise((r) => setTimeout(r, 20));
      expect(acked()).toHaveLength(1);
      expect(fakeHost.callsTo('ack_pty_output')).toEqual([]);

      dropOutput('term-41');

      // A tab that goes mid-stream lets go of it: what comes later reaches nobody.
      const gone: OutputChunk[] = [];
      attachOutput('term-42', (c) => gone.push(c));
      await turn();
      host.write('term-42', '0\nseen');
      await turn();
      dropOutput('term-42');
      host.write('term-42', 'late');
      await turn();
      expect(text(gone)).toBe('seen');
    }
  });
});
