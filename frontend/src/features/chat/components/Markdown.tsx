import { Fragment, memo, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { Copy } from 'lucide-react';
import { toast } from 'sonner';
import { t } from '@/shared/i18n';
import { highlight, knowsLanguage, type Span } from '../lib/highlight';
import { parseMarkdown, type Block, type Inline } from '../lib/markdown';

function inlines(nodes: Inline[]): ReactNode {
  return nodes.map((n, i) => {
    switch (n.kind) {
      case 'text':
        return <Fragment key={i}>{n.text}</Fragment>;
      case 'code':
        return <InlineCode key={i} text={n.text} />;
      case 'strong':
        return <strong key={i}>{inlines(n.children)}</strong>;
      case 'em':
        return <em key={i}>{inlines(n.children)}</em>;
      case 'del':
        return <del key={i}>{inlines(n.children)}</del>;
      case 'link':
        // A target that may not be followed is shown as its text only.
        return n.href ? (
          <a key={i} href={n.href} target="_blank" rel="noopener noreferrer" className="text-m-accent underline">
            {inlines(n.children)}
          </a>
        ) : (
          <span key={i} data-testid="dead-link">
            {inlines(n.children)}
          </span>
        );
    }
  });
}

function InlineCode({ text }: { text: string }) {
  return <code className="rounded bg-white/10 px-1 py-0.5 font-mono text-[11.5px]">{text}</code>;
}

function CodeBlock({ lang, text }: { lang: string; text: string }) {
  const [lines, setLines] = useState<Span[][] | null>(null);
  useEffect(() => {
    let live = true;
    setLines(null);
    highlight(text, lang).then(
      (l) => live && setLines(l),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [text, lang]);
  const copy = () => {
    const plain = text.endsWith('\n') ? text.slice(0, -1) : text;
    navigator.clipboard
      .writeText(plain)
      .then(() => toast.success(t('chatCodeCopied')))
      .catch(() => {});
  };
  return (
    <div className="group relative my-2" data-testid="code-block" data-lang={lang}>
      <pre className="overflow-x-auto rounded-md bg-black/40 p-2 font-mono text-[11.5px] leading-snug">
        <code>
          {lines
            ? lines.map((line, i) => (
                <Fragment key={i}>
                  {i > 0 && '\n'}
                  {line.map((s, j) =>
                    s.cls ? (
                      <span key={j} className={s.cls}>
                        {s.text}
                      </span>
                    ) : (
                      <Fragment key={j}>{s.text}</Fragment>
                    ),
                  )}
                </Fragment>
              ))
            : text}
        </code>
      </pre>
      <button
        type="button"
        title={t('chatCopyCode')}
        aria-label={t('chatCopyCode')}
        onClick={copy}
        className="absolute right-1 top-1 rounded bg-m-bg-raised p-1 text-m-text-secondary opacity-0 hover:text-m-text group-hover:opacity-100 focus:opacity-100"
      >
        <Copy size={12} />
      </button>
    </div>
  );
}

function blocks(list: Block[]): ReactNode {
  return list.map((b, i) => {
    switch (b.kind) {
      case 'code':
        // Without a language the block is shown as inline code.
        return b.lang ? (
          <CodeBlock key={i} lang={b.lang} text={b.text} />
        ) : (
          <p key={i}>
            <InlineCode text={b.text.replace(/\n$/, '')} />
          </p>
        );
      case 'heading': {
        const size = b.level <= 2 ? 'text-[14px]' : 'text-[13px]';
        return (
          <p key={i} role="heading" aria-level={b.level} className={`mt-2 font-semibold ${size}`}>
            {inlines(b.children)}
          </p>
        );
      }
      case 'paragraph':
        return (
          <p key={i} className="my-1 whitespace-pre-wrap break-words">
            {inlines(b.children)}
          </p>
        );
      case 'quote':
        return (
          <blockquote key={i} className="my-1 border-l-2 border-m-border pl-2 text-m-text-secondary">
            {blocks(b.children)}
          </blockquote>
        );
      case 'list': {
        const items = b.items.map((item, j) => <li key={j}>{blocks(item)}</li>);
        return b.ordered ? (
          <ol key={i} className="my-1 list-decimal pl-5">
            {items}
          </ol>
        ) : (
          <ul key={i} className="my-1 list-disc pl-5">
            {items}
          </ul>
        );
      }
      case 'table':
        return (
          <div key={i} className="my-2 overflow-x-auto">
            <table className="border-collapse text-[11.5px]">
              <thead>
                <tr>
                  {b.head.map((c, j) => (
                    <th key={j} className="border border-m-border px-1.5 py-0.5 text-left">
                      {inlines(c)}
                    </th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {b.rows.map((r, j) => (
                  <tr key={j}>
                    {r.map((c, k) => (
                      <td key={k} className="border border-m-border px-1.5 py-0.5">
                        {inlines(c)}
                      </td>
                    ))}
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        );
      case 'rule':
        return <hr key={i} className="my-2 border-m-border" />;
    }
  });
}

/** Beyond this an answer is shown as plain text: laying out a huge markdown tree would freeze the page. */
export const MARKDOWN_MAX_CHARS = 256 * 1024;

/** About this many characters per piece of a plain answer. */
export const PLAIN_PIECE_CHARS = 16 * 1024;

/**
 * A text that only grows, cut into pieces as it grows: the cut ones are kept, and only the text
 * after the last cut is looked at again. Pieces hold at most `size` characters and end after a
 * line end when one is in reach. A piece's end depends only on the text before it, so a growing
 * text changes only its last piece and the engine lays out that piece alone.
 */
export class PlainSplitter {
  private text = '';
  private done: string[] = [];
  private start = 0;
  constructor(private readonly size = PLAIN_PIECE_CHARS) {}

  /** The pieces of `text`: the finished ones (the same strings as before) and the open last one. */
  update(text: string): { done: string[]; tail: string } {
    if (text.length < this.text.length || !text.startsWith(this.text)) {
      this.done = [];
      this.start = 0;
    }
    this.text = text;
    const size = this.size;
    let start = this.start;
    let cut = false;
    while (text.length - start > size) {
      const nl = text.lastIndexOf('\n', start + size - 1);
      let end = nl >= start ? nl + 1 : start + size;
      // Never between the two halves of a surrogate pair.
      const c = text.charCodeAt(end - 1);
      if (end - start > 1 && c >= 0xd800 && c <= 0xdbff) end -= 1;
      if (!cut) this.done = this.done.slice();
      cut = true;
      this.done.push(text.slice(start, end));
      start = end;
    }
    this.start = start;
    return { done: this.done, tail: text.slice(start) };
  }
}

/** A long text cut into pieces of at most `size` characters (see `PlainSplitter`). */
export function plainPieces(text: string, size = PLAIN_PIECE_CHARS): string[] {
  const { done, tail } = new PlainSplitter(size).update(text);
  return [...done, tail];
}

const PlainPiece = memo(function PlainPiece({ text }: { text: string }) {
  return <div>{text}</div>;
});

/** About this many characters per separately parsed part of a markdown answer. */
export const MARKDOWN_PART_CHARS = 4 * 1024;

const FENCE_LINE = /^ {0,3}(`{3,}|~{3,})/;
// After such a line a blank line may continue the same block (a list, a quote, indented text).
const CONTINUED = /^(\s|>|[-*+]\s|\d+[.)]\s)/;

/**
 * Markdown that only grows, cut at blank lines between top-level blocks (outside code fences, not
 * after a list item, quote or indented line) into parts of at least `min` characters. Parsed one
 * by one they give the blocks of the whole. A part's end depends only on the text before it, so
 * the cut parts are kept and each update reads only the lines that arrived since the last one:
 * while an answer streams in, only its last part is parsed and laid out again.
 */
export class MarkdownSplitter {
  private text = '';
  private done: string[] = [];
  private start = 0;
  // Where the next unread line begins, and what the lines before it left open.
  private pos = 0;
  private fence = '';
  private previous = '';
  constructor(private readonly min = MARKDOWN_PART_CHARS) {}

  /** The parts of `text`: the finished ones (the same strings as before) and the open last one. */
  update(text: string): { done: string[]; tail: string } {
    if (text.length < this.text.length || !text.startsWith(this.text)) {
      this.done = [];
      this.start = this.pos = 0;
      this.fence = this.previous = '';
    }
    this.text = text;
    let { start, pos, fence, previous } = this;
    let cut = false;
    for (;;) {
      const nl = text.indexOf('\n', pos);
      if (nl < 0) break;
      const line = text.slice(pos, nl).replace(/\r$/, '');
      pos = nl + 1;
      const marker = FENCE_LINE.exec(line)?.[1];
      if (fence) {
        if (marker && marker[0] === fence[0] && marker.length >= fence.length && line.trim() === marker) fence = '';
      } else if (marker) {
        fence = marker;
      } else if (line.trim() === '') {
        if (pos - start >= this.min && previous !== '' && !CONTINUED.test(previous)) {
          if (!cut) this.done = this.done.slice();
          cut = true;
          this.done.push(text.slice(start, pos));
          start = pos;
        }
        previous = '';
        continue;
      }
      previous = line;
    }
    this.start = start;
    this.pos = pos;
    this.fence = fence;
    this.previous = previous;
    return { done: this.done, tail: text.slice(start) };
  }
}

/** Markdown cut into separately parsed parts (see `MarkdownSplitter`). */
export function markdownParts(text: string, min = MARKDOWN_PART_CHARS): string[] {
  const { done, tail } = new MarkdownSplitter(min).update(text);
  return [...done, tail];
}

const MarkdownPart = memo(function MarkdownPart({ source }: { source: string }) {
  const tree = useMemo(() => parseMarkdown(source), [source]);
  return <>{blocks(tree)}</>;
});

/**
 * An answer's markdown as React elements; nothing in it is ever parsed as HTML. While the answer
 * grows, its cut parts are kept from one drawing to the next and only the last one changes.
 */
export function Markdown({ source }: { source: string }) {
  const splitters = useRef<{ markdown: MarkdownSplitter; plain: PlainSplitter } | null>(null);
  splitters.current ??= { markdown: new MarkdownSplitter(), plain: new PlainSplitter() };
  const plain = source.length > MARKDOWN_MAX_CHARS;
  const { done, tail } = useMemo(
    () => (plain ? splitters.current!.plain : splitters.current!.markdown).update(source),
    [plain, source],
  );
  if (plain) {
    return (
      <div
        className="whitespace-pre-wrap break-words text-[12.5px] leading-relaxed"
        data-testid="markdown"
        data-plain="true"
      >
        {done.map((piece, i) => (
          <PlainPiece key={i} text={piece} />
        ))}
        <PlainPiece key={done.length} text={tail} />
      </div>
    );
  }
  return (
    <div className="text-[12.5px] leading-relaxed" data-testid="markdown">
      {done.map((part, i) => (
        <MarkdownPart key={i} source={part} />
      ))}
      <MarkdownPart key={done.length} source={tail} />
    </div>
  );
}

export { knowsLanguage };
