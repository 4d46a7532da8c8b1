import type { IBuffer } from '@xterm/xterm';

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
