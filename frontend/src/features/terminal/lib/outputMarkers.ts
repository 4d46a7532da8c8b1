import type { IDecoration, IMarker, Terminal } from '@xterm/xterm';
import { countLines } from './outputFeed';

/** Line feeds of output between two markers, at least. */
export const MIN_GAP = 30;
// The back end's escape-sequence pattern; ESC and BEL are what it matches.
// eslint-disable-next-line no-control-regex
const ANSI_RE = /\x1b\[[0-9;]*[a-zA-Z]|\x1b\].*?\x07/g;
/** Where a new section of long output begins: a fence or a horizontal rule. */
export const SECTION_RE = /^```|^\u2500{3}|^\u2500{3,}|^-{3,}\s*$|^\*{3,}\s*$|^={3,}\s*$/m;

// Bytes that can begin a section: '`', '-', '*', '=' and the first byte of U+2500, after the colour
// and style sequences a line starts with, as the escape removal before the test takes them away.
// Output whose lines start with none of them (a flood of `yes`, a build's log, coloured lines of
// text) is not decoded to be searched.
const SECTION_BYTES = new Set([0x60, 0x2d, 0x2a, 0x3d, 0xe2]);
const ESC = 0x1b;
const LF = 0x0a;
const decoder = new TextDecoder();

/**
 * Where the text of the line at `at` starts, past its CSI sequences (ESC [ digits and ';', a
 * letter); -1 where it starts with another escape, which is then searched as text.
 */
function pastSequences(data: Uint8Array, at: number): number {
  while (data[at] === ESC) {
    if (data[at + 1] !== 0x5b) return -1;
    let end = at + 2;
    while ((data[end] >= 0x30 && data[end] <= 0x39) || data[end] === 0x3b) end++;
    const final = data[end] | 0x20;
    if (final < 0x61 || final > 0x7a) return -1;
    at = end + 1;
  }
  return at;
}

/** The line feeds of `data`, and whether a line of it starts with a byte that can begin a section. */
function scanLines(data: Uint8Array): { lines: number; mayHoldSection: boolean } {
  let lines = 0;
  let mayHoldSection = false;
  let at = 0;
  while (at < data.length) {
    if (!mayHoldSection) {
      const text = pastSequences(data, at);
      if (text < 0 || SECTION_BYTES.has(data[text])) mayHoldSection = true;
    }
    const lf = data.indexOf(LF, at);
    if (lf < 0) break;
    lines++;
    at = lf + 1;
  }
  return { lines, mayHoldSection };
}

interface MarkerEntry {
  marker: IMarker;
  decoration: IDecoration;
}

type MarkerHost = Pick<Terminal, 'registerMarker' | 'registerDecoration'>;

/** Dots at the right edge next to lines where a section starts, at most one per MIN_GAP lines. */
export class OutputMarkerManager {
  private markers: MarkerEntry[] = [];
  private lineCount = 0;
  private lastMarkerLine = 0;

  constructor(private readonly term: MarkerHost) {}

  onOutput(data: string | Uint8Array): void {
    // Bytes are walked once, for their lines and their lines' first bytes.
    const scan = typeof data === 'string' ? null : scanLines(data);
    this.lineCount += scan ? scan.lines : countLines(data);
    if (this.lineCount - this.lastMarkerLine < MIN_GAP) return;
    if (typeof data !== 'string') {
      if (!scan?.mayHoldSection) return;
      data = decoder.decode(data);
    }
    if (!SECTION_RE.test(data.replace(ANSI_RE, ''))) return;
    const marker = this.term.registerMarker(0);
    if (!marker) return;
    const decoration = this.term.registerDecoration({ marker, anchor: 'right', width: 1 });
    if (!decoration) {
      marker.dispose();
      return;
    }
    decoration.onRender((el) => {
      Object.assign(el.style, {
        width: '4px',
        height: '4px',
        borderRadius: '50%',
        background: 'rgba(20, 184, 166, 0.35)',
        position: 'absolute',
        right: '6px',
        pointerEvents: 'none',
      });
    });
    const entry = { marker, decoration };
    this.markers.push(entry);
    // A line that leaves the scrollback takes its marker with it: the entry goes too, so a tab
    // printing sections all afternoon holds no more entries than its scrollback has room for.
    marker.onDispose(() => {
      const at = this.markers.indexOf(entry);
      if (at < 0) return;
      this.markers.splice(at, 1);
      decoration.dispose();
    });
    this.lastMarkerLine = this.lineCount;
  }

  get count(): number {
    return this.markers.length;
  }

  dispose(): void {
    const all = this.markers;
    this.markers = [];
    for (const { marker, decoration } of all) {
      decoration.dispose();
      marker.dispose();
    }
    this.lineCount = 0;
    this.lastMarkerLine = 0;
  }
}
