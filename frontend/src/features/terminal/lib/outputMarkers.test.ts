import { describe, expect, it, vi } from 'vitest';
import type { Terminal } from '@xterm/xterm';
import { OutputMarkerManager, SECTION_RE } from './outputMarkers';

// Just the two registrations the manager uses, counting what it asked for.
function fakeTerminal({ marker = true, decoration = true } = {}) {
  const disposed: string[] = [];
  const term = {
    registerMarker: vi.fn(() =>
      marker ? { dispose: () => disposed.push('marker'), onDispose: () => ({ dispose() {} }) } : undefined,
    ),
    registerDecoration: vi.fn(() =>
      decoration ? { onRender: vi.fn(), dispose: () => disposed.push('decoration') } : undefined,
    ),
  };
  return { term: term as unknown as Terminal, disposed, calls: term };
}

const lines = (n: number) => 'x\n'.repeat(n);

describe('section pattern', () => {
  const cases: [string, boolean][] = [
    ['```ts', true],
    ['\u2500\u2500\u2500 title', true],
    ['\u2500\u2500\u2500\u2500\u2500\u2500', true],
    ['---', true],
    ['-----   ', true],
    ['***', true],
    ['====', true],
    ['text\n===', true],
    ['--- title', false],
    ['==', false],
    ['  ---', false],
    ['a ``` b', false],
    ['*** bold', false],
  ];
  it.each(cases)('%j -> %s', (text, want) => expect(SECTION_RE.test(text)).toBe(want));
});

describe('OutputMarkerManager', () => {
  it('needs 30 line feeds before a section, and 30 more for the next', () => {
    const { term, calls } = fakeTerminal();
    const m = new OutputMarkerManager(term);
    m.onOutput(lines(28) + '---\n');
    expect(m.count).toBe(0);
    m.onOutput('===\n');
    expect(m.count).toBe(1);
    m.onOutput(lines(28) + '***\n');
    expect(m.count).toBe(1);
    m.onOutput('\x1b[1m===\x1b[0m\n');
    expect(m.count).toBe(2);
    expect(calls.registerDecoration).toHaveBeenLastCalledWith(expect.objectContaining({ anchor: 'right', width: 1 }));
  });

  it('long output without a section gives no marker, and a chunk gives at most one', () => {
    const { term } = fakeTerminal();
    const m = new OutputMarkerManager(term);
    m.onOutput(lines(100));
    expect(m.count).toBe(0);
    m.onOutput('---\n' + lines(40) + '===\n');
    expect(m.count).toBe(1);
  });

  it('without a marker or a decoration the counters stay, so the next section still gets one', () => {
    for (const missing of [{ marker: false }, { decoration: false }]) {
      const { term, calls } = fakeTerminal(missing);
      const m = new OutputMarkerManager(term);
      m.onOutput(lines(30) + '---\n');
      expect(m.count).toBe(0);
      calls.registerMarker.mockImplementation(() => ({ dispose() {}, onDispose: () => ({ dispose() {} }) }) as never);
      calls.registerDecoration.mockImplementation(() => ({ onRender() {}, dispose() {} }) as never);
      m.onOutput('---\n');
      expect(m.count).toBe(1);
    }
  });

  it('dispose removes every dot and starts the count again', () => {
    const { term, disposed } = fakeTerminal();
    const m = new OutputMarkerManager(term);
    m.onOutput(lines(30) + '---\n');
    m.dispose();
    expect(disposed).toEqual(['decoration', 'marker']);
    m.onOutput(lines(10) + '---\n');
    expect(m.count).toBe(0);
  });
});

describe('OutputMarkerManager fed bytes', () => {
  const enc = new TextEncoder();
  it.each([
    ['a rule at a line start', lines(30) + '---\n', 1],
    ['a rule after a carriage return and line feed', 'x\r\n'.repeat(30) + '===\r\n', 1],
    ['a coloured rule', lines(30) + '\x1b[1m***\x1b[0m\n', 1],
    ['a fence after two colour changes', lines(30) + '\x1b[0m\x1b[1;34m```ts\x1b[0m\n', 1],
    ['a rule after a title escape', lines(30) + '\x1b]0;title\x07---\n', 1],
    ['a rule after a cut colour change', lines(30) + '\x1b[1\n---\n', 1],
    ['coloured lines of text', '\x1b[31mabc\x1b[1;32m--- x\x1b[0m\n'.repeat(40), 0],
    ['a box-drawing rule', lines(30) + '\u2500\u2500\u2500 title\n', 1],
    ['a fence at the very start', '```ts\n' + lines(30), 1],
    ['dashes and stars inside lines only', 'a --- b *** c === d ```\n'.repeat(40), 0],
    ['a rule after spaces', lines(30) + '  ---\n', 0],
  ])('%s: as many markers as the same text', (_what, text, want) => {
    const fromText = new OutputMarkerManager(fakeTerminal().term);
    fromText.onOutput(text);
    const fromBytes = new OutputMarkerManager(fakeTerminal().term);
    fromBytes.onOutput(enc.encode(text));
    expect([fromText.count, fromBytes.count]).toEqual([want, want]);
  });
});

describe('OutputMarkerManager on a real emulator', () => {
  const written = (term: Terminal, text: string) => new Promise<void>((done) => term.write(text, done));

  it('holds no more entries than the scrollback has lines for, however long the output runs', async () => {
    const { Terminal: RealTerminal } = await import('@xterm/xterm');
    const term = new RealTerminal({ rows: 10, cols: 40, scrollback: 100, allowProposedApi: true });
    const m = new OutputMarkerManager(term);
    // 2,000 sections, one every 31 lines: 62,000 lines through a buffer of 110.
    for (let i = 0; i < 2000; i++) {
      const chunk = lines(30).replaceAll('\n', '\r\n') + '---\r\n';
      m.onOutput(chunk);
      await written(term, chunk);
    }
    expect(m.count).toBeGreaterThan(0);
    expect(m.count).toBeLessThanOrEqual(Math.ceil(110 / 30) + 1);
    m.dispose();
    term.dispose();
  });
});
