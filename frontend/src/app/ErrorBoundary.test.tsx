import { describe, expect, it, vi } from 'vitest';
import { useState, type ReactNode } from 'react';
import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { ErrorBoundary } from './ErrorBoundary';
import { AreaBoundary } from './AreaBoundary';

let failing = true;

function Fragile() {
  if (failing) throw new Error('editor exploded');
  return <div>editor content</div>;
}

function Silent(): ReactNode {
  // An error without a message.
  throw new Error('');
}

function Counter() {
  const [n, setN] = useState(0);
  return <button onClick={() => setN(n + 1)}>clicked {n}</button>;
}

describe('ErrorBoundary', () => {
  it('contains a failing area, logs it, and draws it again on Reload', async () => {
    failing = true;
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    render(
      <>
        <ErrorBoundary name="editor" fallbackTitle="Editor error">
          <Fragile />
        </ErrorBoundary>
        <ErrorBoundary name="terminal" fallbackTitle="Terminal error">
          <Counter />
        </ErrorBoundary>
      </>,
    );
    expect(screen.getByText('Editor error')).toBeInTheDocument();
    expect(screen.getByText('editor exploded')).toBeInTheDocument();
    expect(consoleError.mock.calls.some((call) => call[0] === '[ErrorBoundary:editor]')).toBe(true);

    // The neighbouring area keeps working.
    await userEvent.click(screen.getByRole('button', { name: 'clicked 0' }));
    expect(screen.getByRole('button', { name: 'clicked 1' })).toBeInTheDocument();

    failing = false;
    await userEvent.click(screen.getByRole('button', { name: 'Reload' }));
    expect(screen.getByText('editor content')).toBeInTheDocument();
    expect(screen.queryByText('Editor error')).toBeNull();
  });

  it('shows the default title and the unknown-error text, with a bare console tag', () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    render(
      <ErrorBoundary>
        <Silent />
      </ErrorBoundary>,
    );
    expect(screen.getByText('Something went wrong')).toBeInTheDocument();
    expect(screen.getByText('An unknown error occurred')).toBeInTheDocument();
    expect(consoleError.mock.calls.some((call) => call[0] === '[ErrorBoundary]')).toBe(true);
  });

  it('comes back after Reload when the area fails again', async () => {
    failing = true;
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(
      <ErrorBoundary name="preview" fallbackTitle="Preview panel error">
        <Fragile />
      </ErrorBoundary>,
    );
    await userEvent.click(screen.getByRole('button', { name: 'Reload' }));
    expect(screen.getByText('Preview panel error')).toBeInTheDocument();
  });
});

describe('ErrorBoundary with a thrown value that is not an Error', () => {
  it.each([
    ['undefined', undefined],
    ['a string', 'boom'],
    ['null', null],
    ['an object', { code: 7 }],
  ])('shows the unknown-error text for %s', (_name, value) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    function Thrower(): ReactNode {
      throw value;
    }
    render(
      <ErrorBoundary fallbackTitle="Terminal error">
        <Thrower />
      </ErrorBoundary>,
    );
    expect(screen.getByText('Terminal error')).toBeInTheDocument();
    expect(screen.getByText('An unknown error occurred')).toBeInTheDocument();
    expect(screen.queryByText('undefined')).toBeNull();
  });
});

describe('AreaBoundary', () => {
  it.each([
    ['editor', 'Editor error'],
    ['terminal', 'Terminal error'],
    ['preview', 'Preview panel error'],
    ['mentor', 'Moriv Mentor'],
    ['explorer', 'File tree error'],
  ] as const)('the %s area shows "%s" and names itself in the console line', (area, title) => {
    failing = true;
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    render(
      <AreaBoundary area={area}>
        <Fragile />
      </AreaBoundary>,
    );
    expect(screen.getByText(title)).toBeInTheDocument();
    expect(consoleError.mock.calls.some((call) => call[0] === `[ErrorBoundary:${area}]`)).toBe(true);
  });
});
