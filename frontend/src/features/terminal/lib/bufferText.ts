import type { IBuffer, Terminal } from '@xterm/xterm';

const TAIL_LINES = 300;

/** The text of the buffer's last lines, trailing blanks and empty last rows removed. */
export function bufferTail(buffer: IBuffer, lines = TAIL_LINES): string {
  const out: string[] = [];
  for (let y = Math.max(0, buffer.length - lines); y < buffer.length; y++) {
    const line = buffer.getLine(y);
    if (!line) continue;
    const text = line.translateToString(true);
    if (line.isWrapped && out.length > 0) out[out.length - 1] += text;
    else out.push(text);
  }
  return out.join('\n').trimEnd();
}

/** The rows an emulator shows, as text with trailing blanks cut, and where its cursor is. */
export interface ScreenText {
  rows: string[];
  /** The cursor's row on screen, or -1 when the view is scrolled away from it. */
  cursorRow: number;
  cursorCol: number;
  cols: number;
  font: { size: number; family: string };
  /** The selected text, empty without a selection. */
  selection: string;
}

export function screenText(term: Terminal): ScreenText {
  const buffer = term.buffer.active;
  const rows: string[] = [];
  for (let y = 0; y < term.rows; y++)
    rows.push(
      buffer
        .getLine(buffer.viewportY + y)
        ?.translateToString(true)
        .trimEnd() ?? '',
    );
  const cursorRow = buffer.baseY + buffer.cursorY - buffer.viewportY;
  return {
    rows,
    cursorRow: cursorRow >= 0 && cursorRow < term.rows ? cursorRow : -1,
    cursorCol: buffer.cursorX,
    cols: term.cols,
    font: { size: term.options.fontSize ?? 0, family: term.options.fontFamily ?? '' },
    selection: term.getSelection(),
  };
}
