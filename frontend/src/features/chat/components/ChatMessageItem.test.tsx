// Answers' markdown: code blocks, and input that must never run or load anything.
import { describe, expect, it, vi } from 'vitest';
import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { ChatMessageItem } from './ChatMessageItem';

const answer = (content: string) => render(<ChatMessageItem role="assistant" provider="mentor" content={content} />);

describe('assistant markdown', () => {
  it('a fenced block with a known language is coloured, and copy takes its text without the last line feed', async () => {
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const { container } = answer('Try:\n\n```js\nconst x = 1; // one\nreturn x;\n```\n');
    const block = screen.getByTestId('code-block');
    expect(block.querySelector('code')?.textContent).toBe('const x = 1; // one\nreturn x;\n');
    // The grammar is loaded on first use.
    await waitFor(() => expect(block.querySelector('span[class*="text-"]')).not.toBeNull(), { timeout: 20000 });
    expect(block.querySelector('code')?.textContent).toBe('const x = 1; // one\nreturn x;\n');
    await userEvent.click(screen.getByTitle('Copy'));
    expect(writeText).toHaveBeenCalledWith('const x = 1; // one\nreturn x;');
    expect(container.querySelectorAll('pre')).toHaveLength(1);
  });

  it('a fenced block without a language, and inline code, are inline code', () => {
    const { container } = answer('```\nplain block\n```\n\nuse `npm test` here');
    expect(screen.queryByTestId('code-block')).toBeNull();
    expect([...container.querySelectorAll('code')].map((c) => c.textContent)).toEqual(['plain block', 'npm test']);
  });

  it('an unknown language is a code block left uncoloured', async () => {
    answer('```brainfuck\n+++.\n```');
    const block = screen.getByTestId('code-block');
    await new Promise((r) => setTimeout(r, 50));
    expect(block.querySelector('span')).toBeNull();
    expect(block).toHaveTextContent('+++.');
  });

  it('renders emphasis, lists, links, headings and tables of GitHub markdown', () => {
    const { container } = answer(
      '# Title\n\n**bold** and *it* and ~~gone~~\n\n- one\n- two\n\n1. first\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nsee https://example.com/x.',
    );
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('Title');
    expect(container.querySelector('strong')).toHaveTextContent('bold');
    expect(container.querySelector('em')).toHaveTextContent('it');
    expect(container.querySelector('del')).toHaveTextContent('gone');
    expect([...container.querySelectorAll('ul li')].map((l) => l.textContent)).toEqual(['one', 'two']);
    expect(container.querySelectorAll('ol li')).toHaveLength(1);
    expect([...container.querySelectorAll('td')].map((c) => c.textContent)).toEqual(['1', '2']);
    expect(container.querySelector('a')?.getAttribute('href')).toBe('https://example.com/x');
  });
});

describe('hostile answers', () => {
  it.each([
    ['a script element', '<script>window.__ran = 1</script>hi', '<script>window.__ran = 1</script>hi'],
    ['an image with a handler', '<img src=x onerror="window.__ran=1">', '<img src=x onerror="window.__ran=1">'],
    ['a javascript: link', '[click](javascript:window.__ran=1)', 'click'],
    ['a data: link', '[d](data:text/html,<b>x</b>)', 'd'],
    ['a remote image', '![alt text](https://tracker.example/pixel.png)', 'alt text'],
  ])('%s is shown as text, runs nothing and loads nothing', (_n, md, text) => {
    const { container } = answer(md);
    expect(container.querySelector('script, img, iframe, object')).toBeNull();
    for (const a of container.querySelectorAll('a')) expect(a.getAttribute('href')).toMatch(/^https?:/);
    expect(container.querySelectorAll('a')).toHaveLength(0);
    expect(screen.getByTestId('markdown')).toHaveTextContent(text);
    expect((window as { __ran?: number }).__ran).toBeUndefined();
  });

  it('a user message with markdown signs is shown literally', () => {
    const { container } = render(
      <ChatMessageItem role="user" provider="mentor" content={'**not bold** `x` <b>y</b>'} />,
    );
    expect(container.querySelector('strong, code, b')).toBeNull();
    expect(container).toHaveTextContent('**not bold** `x` <b>y</b>');
  });

  it('a 5 MB answer is shown whole as plain text, never as markup', () => {
    const line = 'Some text with *emphasis* and <script>x()</script> names.\n';
    const big = line.repeat(Math.ceil((5 * 1024 * 1024) / line.length));
    const { container } = answer(big);
    const md = screen.getByTestId('markdown');
    expect(md.dataset.plain).toBe('true');
    expect(md.textContent).toBe(big);
    expect(container.querySelector('em, script')).toBeNull();
  });

  it('an answer just under the limit is still markdown', () => {
    answer('*x* '.repeat(1000));
    expect(screen.getByTestId('markdown').dataset.plain).toBeUndefined();
  });
});
