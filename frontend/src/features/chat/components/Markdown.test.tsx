// A long plain answer is laid out in pieces: they join back to the text, end at line ends where
// they can, and a growing answer leaves every piece but its last one as it was.
import { describe, expect, it } from 'vitest';
import { render, screen, waitFor } from '@testing-library/react';
import { parseMarkdown } from '../lib/markdown';
import { ChatMessageItem } from './ChatMessageItem';
import { Markdown, MARKDOWN_MAX_CHARS, markdownParts, MarkdownSplitter, plainPieces, PlainSplitter } from './Markdown';

describe('plain pieces', () => {
  const cases: [string, string, number, string[]][] = [
    ['short text stays whole', 'abc\ndef', 16, ['abc\ndef']],
    ['cut after the last line end in reach', 'aaaa\nbbbb\ncccc\ndd', 10, ['aaaa\nbbbb\n', 'cccc\ndd']],
    ['a line longer than a piece is cut hard', 'x'.repeat(25), 10, ['x'.repeat(10), 'x'.repeat(10), 'x'.repeat(5)]],
    ['a line end as the last character in reach', 'abcdefghi\nrest', 10, ['abcdefghi\n', 'rest']],
    ['a surrogate pair is never split', 'x'.repeat(9) + '😀' + 'yz', 10, ['x'.repeat(9), '😀yz']],
    ['empty text', '', 10, ['']],
  ];
  it.each(cases)('%s', (_name, text, size, want) => {
    const got = plainPieces(text, size);
    expect(got).toEqual(want);
    expect(got.join('')).toBe(text);
    for (const piece of got) expect(piece.length).toBeLessThanOrEqual(size);
  });

  it('a growing text changes only its last piece', () => {
    const line = (i: number) => `line ${i} ${'w'.repeat(i % 37)}\n`;
    const full = Array.from({ length: 3000 }, (_, i) => line(i)).join('') + 'z'.repeat(5000);
    const final = plainPieces(full, 1024);
    expect(final.length).toBeGreaterThan(50);
    for (let n = 1; n <= full.length; n += 997) {
      const pieces = plainPieces(full.slice(0, n), 1024);
      expect(pieces.slice(0, -1)).toEqual(final.slice(0, pieces.length - 1));
      expect(final[pieces.length - 1].startsWith(pieces[pieces.length - 1])).toBe(true);
    }
  });

  it('a plain answer over the limit renders as its pieces, text unchanged', () => {
    const text = 'one line of a long answer <b>not markup</b>\n'.repeat(Math.ceil((MARKDOWN_MAX_CHARS + 1) / 44));
    const { container } = render(<Markdown source={text} />);
    const md = screen.getByTestId('markdown');
    expect(md.dataset.plain).toBe('true');
    expect(md.children.length).toBe(plainPieces(text).length);
    expect(md.children.length).toBeGreaterThan(10);
    expect(md.textContent).toBe(text);
    expect(container.querySelector('b')).toBeNull();
  });
});

describe('markdown parts', () => {
  const doc = [
    '# Title',
    '',
    'A paragraph with **bold** and a [link](https://example.test).',
    '',
    '```python',
    'def f():',
    '',
    '    return 1',
    '',
    '```',
    '',
    '- one',
    '',
    '- two',
    '',
    '1. first',
    '',
    '2. second',
    '',
    '> quoted',
    '',
    '> still quoted',
    '',
    '| a | b |',
    '|---|---|',
    '| 1 | 2 |',
    '',
    '    indented',
    '',
    '    more',
    '',
    'Last paragraph',
    '',
  ].join('\n');

  it('cut with a tiny part size, the parts parse to the blocks of the whole', () => {
    const parts = markdownParts(doc, 1);
    expect(parts.join('')).toBe(doc);
    expect(parts.length).toBeGreaterThanOrEqual(5);
    expect(parts.flatMap((p) => parseMarkdown(p))).toEqual(parseMarkdown(doc));
  });

  const never: [string, string][] = [
    ['inside a fence', '```\na\n\nb\n```\n'],
    ['after a list item', '- a\n\n- b\n'],
    ['after an ordered item', '1. a\n\n2. b\n'],
    ['after a quote', '> a\n\n> b\n'],
    ['after an indented line', '    a\n\n    b\n'],
    ['inside a tilde fence holding a backtick one', '~~~\n```\n\n~~~\n'],
  ];
  it.each(never)('no cut %s', (_name, text) => {
    expect(markdownParts(text, 1)).toEqual([text]);
  });

  it('a growing answer changes only its last part', () => {
    const unit = 'Some words of a paragraph.\n\n```js\nlet x = 1;\n\nx++;\n```\n\n- a\n\n- b\n\n';
    const full = unit.repeat(400);
    const final = markdownParts(full, 512);
    expect(final.length).toBeGreaterThan(20);
    for (let n = 1; n <= full.length; n += 331) {
      const parts = markdownParts(full.slice(0, n), 512);
      expect(parts.slice(0, -1)).toEqual(final.slice(0, parts.length - 1));
    }
  });
});

describe('a streamed answer', () => {
  const unit = [
    '## Loops',
    '',
    'A **for** loop repeats its block; `range(n)` gives the numbers below *n*, see https://example.test/a.',
    '',
    '- first, the list',
    '- then, the body',
    '',
    '```python',
    'for i in range(10):',
    '',
    '    print(i * i)',
    '```',
    '',
    '| a | b |',
    '|---|---|',
    '| 1 | 2 |',
    '',
    '> a quote',
    '',
  ].join('\n');

  // Uneven steps, so that pieces end inside lines, fences, emphasis and surrogate pairs.
  function* prefixes(text: string, steps: number[]) {
    let n = 0;
    for (let i = 0; n < text.length; i++) {
      n = Math.min(text.length, n + steps[i % steps.length]);
      yield text.slice(0, n);
    }
  }

  const cases: [string, string, number[]][] = [
    [
      'markdown with code, lists, tables and quotes',
      unit.repeat(60) + 'a last line 😀 without its end',
      [1, 7, 130, 2048, 3],
    ],
    [
      'markdown that grows past the limit into plain text',
      'Some **bold** words and `code` in a paragraph line.\n\n'.repeat(Math.ceil((MARKDOWN_MAX_CHARS + 5000) / 53)),
      [40000, 9, 70001],
    ],
  ];
  it.each(cases)('%s renders the same DOM as the whole answer', { timeout: 60000 }, async (_name, text, steps) => {
    const item = (content: string, isStreaming: boolean) => (
      <ChatMessageItem role="assistant" provider="mentor" content={content} isStreaming={isStreaming} />
    );
    const streamed = render(item('', true));
    for (const prefix of prefixes(text, steps)) streamed.rerender(item(prefix, true));
    const whole = render(item(text, false));
    const md = (c: HTMLElement) => c.querySelector('[data-testid="markdown"]')!;
    // Highlighting is asynchronous: both settle to the same coloured blocks.
    await waitFor(() => expect(md(streamed.container).innerHTML).toBe(md(whole.container).innerHTML), {
      timeout: 20000,
    });
    expect(md(whole.container).textContent!.length).toBeGreaterThan(1000);
    if (text.length <= MARKDOWN_MAX_CHARS) {
      expect(streamed.container.querySelectorAll('[data-testid="code-block"] button[title="Copy"]').length).toBe(60);
    }
  });

  it('the splitters keep their cut parts and start again on a text that does not continue the last', () => {
    const text = unit.repeat(40);
    for (const [make, whole] of [
      [() => new MarkdownSplitter(512), (t: string) => markdownParts(t, 512)],
      [() => new PlainSplitter(300), (t: string) => plainPieces(t, 300)],
    ] as const) {
      const splitter = make();
      let before: string[] = [];
      for (const prefix of prefixes(text, [1, 333, 17])) {
        const { done, tail } = splitter.update(prefix);
        expect([...done, tail]).toEqual(whole(prefix));
        // Parts cut before are the very same strings.
        before.forEach((part, i) => expect(done[i]).toBe(part));
        before = done;
      }
      const other = 'another answer\n\n' + text.slice(0, 5000);
      const { done, tail } = splitter.update(other);
      expect([...done, tail]).toEqual(whole(other));
    }
  });
});
