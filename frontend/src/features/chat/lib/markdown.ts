/**
 * A small markdown reader for the mentor's answers. It yields a tree of plain records that the
 * panel turns into React elements, so no text ever becomes HTML: raw HTML shows as text, images
 * are not loaded, and only http, https and mailto links become links.
 */
export type Inline =
  | { kind: 'text'; text: string }
  | { kind: 'code'; text: string }
  | { kind: 'strong' | 'em' | 'del'; children: Inline[] }
  | { kind: 'link'; href: string | null; children: Inline[] };

export type Block =
  | { kind: 'code'; lang: string; text: string }
  | { kind: 'heading'; level: number; children: Inline[] }
  | { kind: 'paragraph'; children: Inline[] }
  | { kind: 'quote'; children: Block[] }
  | { kind: 'list'; ordered: boolean; items: Block[][] }
  | { kind: 'table'; head: Inline[][]; rows: Inline[][][] }
  | { kind: 'rule' };

const SAFE_LINK = /^(https?:|mailto:)/i;

/** The link target when it may be followed, else null (javascript:, data:, relative...). */
export function safeHref(raw: string): string | null {
  const href = raw.trim();
  return SAFE_LINK.test(href) ? href : null;
}

const FENCE = /^ {0,3}(`{3,}|~{3,})\s*([^\s`]*)[^`]*$/;
const HEADING = /^ {0,3}(#{1,6})\s+(.*?)\s*#*\s*$/;
const RULE = /^ {0,3}([-*_])(\s*\1){2,}\s*$/;
const BULLET = /^( {0,3})([-*+]|\d{1,9}[.)])\s+(.*)$/;
const QUOTE = /^ {0,3}>\s?(.*)$/;
const TABLE_SEP = /^\s*\|?\s*:?-+:?\s*(\|\s*:?-+:?\s*)*\|?\s*$/;

function cells(line: string): string[] {
  let s = line.trim();
  if (s.startsWith('|')) s = s.slice(1);
  if (s.endsWith('|') && !s.endsWith('\\|')) s = s.slice(0, -1);
  return s.split(/(?<!\\)\|/).map((c) => c.trim().replace(/\\\|/g, '|'));
}

export function parseMarkdown(source: string): Block[] {
  return parseLines(source.replace(/\r\n?/g, '\n').split('\n'));
}

function parseLines(lines: string[]): Block[] {
  const blocks: Block[] = [];
  let i = 0;
  let para: string[] = [];
  const endPara = () => {
    if (para.length) blocks.push({ kind: 'paragraph', children: parseInline(para.join('\n')) });
    para = [];
  };
  while (i < lines.length) {
    const line = lines[i];
    const fence = FENCE.exec(line);
    if (fence) {
      endPara();
      const mark = fence[1];
      const body: string[] = [];
      i++;
      while (i < lines.length && !(lines[i].trim().startsWith(mark) && lines[i].trim().replace(/[`~]/g, '') === '')) {
        body.push(lines[i]);
        i++;
      }
      i++;
      // A final line feed belongs to the block, as a renderer gives it.
      blocks.push({ kind: 'code', lang: fence[2].toLowerCase(), text: body.join('\n') + '\n' });
      continue;
    }
    if (line.trim() === '') {
      endPara();
      i++;
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      endPara();
      blocks.push({ kind: 'heading', level: heading[1].length, children: parseInline(heading[2]) });
      i++;
      continue;
    }
    if (RULE.test(line)) {
      endPara();
      blocks.push({ kind: 'rule' });
      i++;
      continue;
    }
    if (QUOTE.test(line)) {
      endPara();
      const inner: string[] = [];
      while (i < lines.length && QUOTE.test(lines[i])) {
        inner.push(QUOTE.exec(lines[i])![1]);
        i++;
      }
      blocks.push({ kind: 'quote', children: parseLines(inner) });
      continue;
    }
    const bullet = BULLET.exec(line);
    if (bullet && (para.length === 0 || !/^\d/.test(bullet[2]))) {
      endPara();
      const ordered = /^\d/.test(bullet[2]);
      const items: string[][] = [];
      while (i < lines.length) {
        const b = BULLET.exec(lines[i]);
        if (b && /^\d/.test(b[2]) === ordered && b[1].length <= 3) {
          items.push([b[3]]);
        } else if (items.length && lines[i].trim() !== '' && (/^\s{2,}/.test(lines[i]) || !BULLET.test(lines[i]))) {
          if (FENCE.test(lines[i].trim()) || /^\s{2,}/.test(lines[i]))
            items[items.length - 1].push(lines[i].replace(/^\s{2,4}/, ''));
          else break;
        } else break;
        i++;
      }
      blocks.push({ kind: 'list', ordered, items: items.map(parseLines) });
      continue;
    }
    if (line.includes('|') && i + 1 < lines.length && TABLE_SEP.test(lines[i + 1]) && lines[i + 1].includes('-')) {
      endPara();
      const head = cells(line).map(parseInline);
      i += 2;
      const rows: Inline[][][] = [];
      while (i < lines.length && lines[i].includes('|') && lines[i].trim() !== '')
        rows.push(cells(lines[i++]).map(parseInline));
      blocks.push({ kind: 'table', head, rows });
      continue;
    }
    para.push(line);
    i++;
  }
  endPara();
  return blocks;
}

const AUTOLINK = /^(https?:\/\/[^\s<>()]+[^\s<>().,;:!?'"])/;

export function parseInline(src: string): Inline[] {
  const out: Inline[] = [];
  let text = '';
  const flush = () => {
    if (text) out.push({ kind: 'text', text });
    text = '';
  };
  let i = 0;
  while (i < src.length) {
    const c = src[i];
    if (c === '\\' && i + 1 < src.length && /[!-/:-@[-`{-~]/.test(src[i + 1])) {
      text += src[i + 1];
      i += 2;
      continue;
    }
    if (c === '`') {
      let n = 1;
      while (src[i + n] === '`') n++;
      const fence = '`'.repeat(n);
      const end = src.indexOf(fence, i + n);
      if (end > 0) {
        flush();
        out.push({ kind: 'code', text: src.slice(i + n, end).replace(/^ (.*) $/s, '$1') });
        i = end + n;
        continue;
      }
      text += fence;
      i += n;
      continue;
    }
    if (c === '!' && src[i + 1] === '[') {
      // Images would load remote content: their alt text stands in for them.
      const m = /^!\[([^\]]*)\]\(([^)\s]*)(?:\s+"[^"]*")?\)/.exec(src.slice(i));
      if (m) {
        text += m[1];
        i += m[0].length;
        continue;
      }
    }
    if (c === '[') {
      const m = /^\[((?:[^\]\\]|\\.)*)\]\(\s*<?([^)\s>]*)>?(?:\s+"[^"]*")?\s*\)/.exec(src.slice(i));
      if (m) {
        flush();
        out.push({ kind: 'link', href: safeHref(m[2]), children: parseInline(m[1]) });
        i += m[0].length;
        continue;
      }
    }
    if ((c === 'h' || c === 'H') && (i === 0 || /[\s(]/.test(src[i - 1]))) {
      const m = AUTOLINK.exec(src.slice(i));
      if (m) {
        flush();
        out.push({ kind: 'link', href: m[1], children: [{ kind: 'text', text: m[1] }] });
        i += m[1].length;
        continue;
      }
    }
    const em = emphasis(src, i);
    if (em) {
      flush();
      out.push({ kind: em.kind, children: parseInline(em.inner) });
      i = em.end;
      continue;
    }
    text += c;
    i++;
  }
  flush();
  return out;
}

function emphasis(src: string, i: number): { kind: 'strong' | 'em' | 'del'; inner: string; end: number } | null {
  for (const [mark, kind] of [
    ['**', 'strong'],
    ['__', 'strong'],
    ['~~', 'del'],
    ['*', 'em'],
    ['_', 'em'],
  ] as const) {
    if (!src.startsWith(mark, i)) continue;
    const after = src[i + mark.length];
    if (after === undefined || /\s/.test(after)) continue;
    // Underscores inside words are not emphasis (snake_case names).
    if (mark[0] === '_' && i > 0 && /\w/.test(src[i - 1])) continue;
    let end = src.indexOf(mark, i + mark.length + 1);
    while (end > 0 && (/\s/.test(src[end - 1]) || (mark.length === 1 && src[end + 1] === mark))) {
      end = src.indexOf(mark, end + 1);
    }
    if (end < 0) continue;
    if (mark[0] === '_' && /\w/.test(src[end + mark.length] ?? '')) continue;
    return { kind, inner: src.slice(i + mark.length, end), end: end + mark.length };
  }
  return null;
}
