import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, render, screen, waitFor } from '@testing-library/react';
import { fakeHost } from '@/test/fakeHost';
import { useAppStore } from '@/store';
import { startOutputRouter } from '../lib/outputRouter';
import { BLINK_HALF_MS, BLINK_IDLE_MS, CURSOR_OFF_CLASS } from '../lib/cursorBlink';
import { TabBar } from './TabBar';

const ops = { onSpawnTab: async () => undefined, onCloseTab: () => {}, onReopenTab: () => {} };

// As native terminals do, the cursor blinks for a while after the last key; a program printing a
// line a second (a log, a build's progress) keeps the page from drawing blinks nobody waits for.
describe("the shown terminal's cursor", () => {
  afterEach(() => {
    vi.useRealTimers();
    act(() => useAppStore.getState().clearTabs());
  });

  it('blinks again after a key, not after output', async () => {
    await startOutputRouter();
    useAppStore.getState().addTab({ id: 'term-blink', label: 'Terminal', command: 'shell' });
    useAppStore.getState().setActiveTab('term-blink');
    render(<TabBar {...ops} />);
    act(() => fakeHost.emit('pty-output', { id: 'term-blink', data: '$ ' }));
    await waitFor(() => expect(screen.getByTestId('terminal-output').textContent).toMatch(/\$/));
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
    const drawing = document.querySelector('[data-renderer]') as HTMLElement;
    const field = drawing.querySelector('textarea') as HTMLTextAreaElement;
    act(() => field.focus());
    const blinks = () => {
      const seen = new Set<boolean>();
      for (let i = 0; i < 4; i++) {
        act(() => vi.advanceTimersByTime(BLINK_HALF_MS));
        seen.add(drawing.classList.contains(CURSOR_OFF_CLASS));
      }
      return seen.size === 2;
    };
    expect(blinks()).toBe(true);
    act(() => vi.advanceTimersByTime(BLINK_IDLE_MS));
    expect(blinks()).toBe(false);

    act(() => fakeHost.emit('pty-output', { id: 'term-blink', data: 'a line\r\n$ ' }));
    for (let i = 0; i < 20 && !/a line/.test(screen.getByTestId('terminal-output').textContent ?? ''); i++) {
      await act(async () => {
        vi.advanceTimersByTime(100);
        await new Promise((resolve) => queueMicrotask(() => resolve(null)));
      });
    }
    expect(screen.getByTestId('terminal-output').textContent).toMatch(/a line/);
    expect(blinks()).toBe(false);

    act(() => {
      field.dispatchEvent(new KeyboardEvent('keydown', { key: 'x', code: 'KeyX', keyCode: 88, bubbles: true }));
      field.dispatchEvent(new KeyboardEvent('keypress', { key: 'x', charCode: 120, keyCode: 120, bubbles: true }));
    });
    expect(blinks()).toBe(true);
  });
});
