// F6 routing through the page's own key handling, on a small page with the areas' marks.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, renderHook } from '@testing-library/react';
import type { ShortcutActions } from './shortcuts/actions';
import { useKeyboardShortcuts } from './shortcuts/useKeyboardShortcuts';

const actions: ShortcutActions = {
  spawnTab: vi.fn(async () => 'term-9'),
  closeTab: vi.fn(),
  reopenTab: vi.fn(),
};

type Part = 'header' | 'side' | 'editor' | 'terminal' | 'preview' | 'mentor';

/** The areas in the page's own order of drawing, except where a test leaves some out. */
function Page({ parts, dialog = false }: { parts: Part[]; dialog?: boolean }) {
  return (
    <div>
      {parts.includes('header') && (
        <header data-focus-area="header">
          <button id="header-first">Open</button>
          <button id="header-second">Settings</button>
        </header>
      )}
      <main>
        {parts.includes('editor') && (
          <div data-focus-area="editor">
            <button id="editor-tab">index.ts</button>
            <div id="editor-text" className="cm-content" contentEditable suppressContentEditableWarning tabIndex={-1}>
              text
            </div>
          </div>
        )}
        {parts.includes('terminal') && (
          <div data-focus-area="terminal">
            <button id="terminal-tab">Terminal</button>
            <div aria-hidden="true">
              <div className="xterm">
                <textarea id="parked-input" className="xterm-helper-textarea" />
              </div>
            </div>
            <div aria-hidden="false">
              <div className="xterm">
                <textarea id="terminal-input" className="xterm-helper-textarea" />
              </div>
            </div>
          </div>
        )}
        {parts.includes('preview') && (
          <div data-focus-area="preview">
            <input id="preview-address" />
          </div>
        )}
        {parts.includes('mentor') && (
          <div data-focus-area="mentor">
            <button id="mentor-clear">Clear</button>
            <textarea id="mentor-input" data-testid="chat-input" />
          </div>
        )}
      </main>
      {/* Drawn last, as the activity bar is, yet second in the order. */}
      {parts.includes('side') && (
        <div data-focus-area="side" className="contents">
          <button id="side-files">Files</button>
        </div>
      )}
      {dialog && (
        <div role="dialog">
          <input id="dialog-field" />
        </div>
      )}
    </div>
  );
}

const ALL: Part[] = ['header', 'side', 'editor', 'terminal', 'preview', 'mentor'];

function setUp(parts: Part[] = ALL, dialog = false) {
  const hook = renderHook(() => useKeyboardShortcuts(actions));
  const page = render(<Page parts={parts} dialog={dialog} />);
  return { ...page, unmountAll: () => (page.unmount(), hook.unmount()) };
}

/** Presses F6 (or Shift+F6) where the focus is, as the keyboard does; answers the focused id. */
function f6(shift = false): string {
  const target = document.activeElement ?? document.body;
  fireEvent.keyDown(target, { key: 'F6', code: 'F6', shiftKey: shift });
  return (document.activeElement as HTMLElement | null)?.id ?? '';
}

const focus = (id: string) => document.getElementById(id)!.focus();

afterEach(() => {
  document.body.innerHTML = '';
});

describe('F6 between the areas', () => {
  it.each<[string, Part[], string, boolean, string[]]>([
    [
      'forward through all six and round again',
      ALL,
      'header-first',
      false,
      ['side-files', 'editor-text', 'terminal-input', 'preview-address', 'mentor-input', 'header-first'],
    ],
    [
      'backward with Shift',
      ALL,
      'header-first',
      true,
      ['mentor-input', 'preview-address', 'terminal-input', 'editor-text', 'side-files', 'header-first'],
    ],
    [
      'areas not drawn are skipped',
      ['header', 'terminal', 'side'],
      'terminal-input',
      false,
      ['header-first', 'side-files', 'terminal-input'],
    ],
    ['the terminal lands on its shown emulator, not a parked one', ALL, 'editor-text', false, ['terminal-input']],
  ])('%s', (_what, parts, start, shift, visits) => {
    const { unmountAll } = setUp(parts);
    focus(start);
    expect(visits.map(() => f6(shift))).toEqual(visits);
    unmountAll();
  });

  it('from nowhere, F6 starts at the first area and Shift+F6 at the last', () => {
    const { unmountAll } = setUp();
    expect(f6()).toBe('header-first');
    (document.activeElement as HTMLElement).blur();
    expect(f6(true)).toBe('mentor-input');
    unmountAll();
  });

  it('coming back to an area returns to where the focus was in it', () => {
    const { unmountAll } = setUp();
    focus('header-second');
    expect(f6()).toBe('side-files');
    expect(f6(true)).toBe('header-second');
    focus('terminal-tab');
    expect(f6()).toBe('preview-address');
    expect(f6(true)).toBe('terminal-tab');
    unmountAll();
  });

  it('leaves the terminal without the emulator hearing the key', () => {
    const { unmountAll } = setUp();
    const heard = vi.fn();
    document.getElementById('terminal-input')!.addEventListener('keydown', heard);
    focus('terminal-input');
    expect(f6()).toBe('preview-address');
    focus('terminal-input');
    expect(f6(true)).toBe('editor-text');
    expect(heard).not.toHaveBeenCalled();
    unmountAll();
  });

  it('marks where it put the focus, so the ring shows after a click elsewhere too, until the focus leaves', () => {
    const { unmountAll } = setUp();
    focus('terminal-input');
    expect(f6()).toBe('preview-address');
    const landed = document.getElementById('preview-address')!;
    expect(landed.hasAttribute('data-focus-landed')).toBe(true);
    focus('header-first');
    expect(landed.hasAttribute('data-focus-landed')).toBe(false);
    unmountAll();
  });

  it('does nothing inside a dialog, which keeps the keyboard until it closes', () => {
    const { unmountAll } = setUp(ALL, true);
    focus('dialog-field');
    expect(f6()).toBe('dialog-field');
    unmountAll();
  });
});
