// Each file keeps the line separator it was read with. The code view reports its text with
// "\n" breaks; the tab's text is kept in the file's own form, so a CR LF file is written back
// with CR LF and undoing an edit makes the tab clean again.

export type LineBreak = '\n' | '\r\n' | '\r';

/** The first line break found in the text; "\n" for a text without one. */
export function lineBreakOf(text: string): LineBreak {
  const i = text.search(/\r\n|\r|\n/);
  if (i < 0) return '\n';
  if (text[i] === '\n') return '\n';
  return text[i + 1] === '\n' ? '\r\n' : '\r';
}
