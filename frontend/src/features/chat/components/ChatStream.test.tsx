// A streaming answer in the real store and panel: each update parses only the answer's last part
// (and a part it cut off just now), earlier parts keep their very DOM nodes, and the streamed
// answer ends as the same DOM as the answer shown whole.
import { describe, expect, it, vi } from 'vitest';
import { act, render, screen, waitFor } from '@testing-library/react';
import { useAppStore } from '@/store';
import * as markdown from '../lib/markdown';
import { ChatPanel } from './ChatPanel';
import { markdownParts } from './Markdown';

vi.mock('../lib/markdown', async (original) => {
  const real = await original<typeof import('../lib/markdown')>();
  return { ...real, parseMarkdown: vi.fn(real.parseMarkdown) };
});
const parse = vi.mocked(markdown.parseMarkdown);

const UNIT = [
  '## Loops',
  '',
  'A **for** loop repeats its block; `range(n)` gives the numbers below *n*.',
  '',
  '- first, the list',
  '- then, the body',
  '',
  '1. one',
  '',
  '2. two',
  '',
  '```python',
  'for i in range(10):',
  '',
  '    print(i * i)',
  '```',
  '',
].join('\n');

describe('a streaming answer in the panel', () => {
  // Steps that end pieces inside fences, list items, emphasis and between the two lines of a blank.
  const cases: [string, number, number[]][] = [
    ['small uneven pieces', 60, [1, 7, 13, 3, 29, 97]],
    ['pieces of a frame or more', 240, [611, 1900, 4099, 5]],
  ];
  it.each(cases)(
    '%s: only the last part is parsed again, earlier ones keep their nodes',
    { timeout: 60000 },
    async (_name, units, steps) => {
      const answer = UNIT.repeat(units) + 'a last line without its end';
      useAppStore.setState({ chatStreaming: true, chatStreamingContent: '' });
      const view = render(<ChatPanel />);
      const md = () => view.container.querySelector('[data-streaming="true"] [data-testid="markdown"]')!;
      let n = 0;
      let parts: string[] = [];
      let kept: Node[] = [];
      for (let i = 0; n < answer.length; i++) {
        n = Math.min(answer.length, n + steps[i % steps.length]);
        const prefix = answer.slice(0, n);
        parse.mockClear();
        act(() => useAppStore.setState({ chatStreamingContent: prefix }));
        const now = markdownParts(prefix);
        // Parsed: the new last part, and any part cut off by this piece (the old last part among them).
        const fresh = now.slice(Math.max(0, parts.length - 1));
        expect(parse.mock.calls.length).toBeLessThanOrEqual(fresh.length);
        for (const [source] of parse.mock.calls) expect(fresh).toContain(source);
        // The nodes of the parts finished before this piece are the same nodes.
        const nodes = [...md().childNodes];
        kept.forEach((node, k) => expect(nodes[k]).toBe(node));
        parts = now;
        const finished = now.slice(0, -1).reduce((count, part) => count + markdown.parseMarkdown(part).length, 0);
        kept = nodes.slice(0, finished);
      }
      expect(parts.length).toBeGreaterThanOrEqual(3);

      // Finished as the store finishes it: the same DOM as while streaming, once both are coloured.
      const coloured = (el: Element) =>
        [...el.querySelectorAll('[data-testid="code-block"] code')].every((c) => c.querySelector('span'));
      await waitFor(() => expect(coloured(md())).toBe(true));
      const streamed = md().cloneNode(true);
      act(() =>
        useAppStore.setState({
          chatStreaming: false,
          chatStreamingContent: '',
          chatMessages: [
            { id: 'a', project_id: 'p', role: 'assistant', content: answer, provider: 'mentor', created_at: 1 },
          ],
        }),
      );
      const shown = screen.getByTestId('markdown');
      await waitFor(() => expect(coloured(shown)).toBe(true));
      expect(shown.querySelectorAll('[data-testid="code-block"]')).toHaveLength(units);
      expect(shown.isEqualNode(streamed)).toBe(true);
    },
  );
});
