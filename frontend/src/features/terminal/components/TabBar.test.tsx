import { describe, expect, it } from 'vitest';
import { act, render, screen, waitFor } from '@testing-library/react';
import { fakeHost } from '@/test/fakeHost';
import { useAppStore } from '@/store';
import { attachOutput, startOutputRouter } from '../lib/outputRouter';
import { liveEmulators } from '../lib/emulators';
import { TabBar } from './TabBar';

const ops = { onSpawnTab: async () => undefined, onCloseTab: () => {}, onReopenTab: () => {} };

function output(id: string, data: string) {
  act(() => fakeHost.emit('pty-output', { id, data }));
}

/** The shown emulator's text as the page mirrors it. */
async function shownText(expected: RegExp) {
  await waitFor(() => expect(screen.getByTestId('terminal-output').textContent).toMatch(expected), { timeout: 3000 });
  return screen.getByTestId('terminal-output').textContent ?? '';
}

// One test: the page-wide output listener is registered once per page, and the host's
// listeners are cleared after each test.
describe('terminal emulators and their views', () => {
  it('outlive the view while the tab is open, and end with the tab', async () => {
    await startOutputRouter();
    useAppStore.getState().addTab({ id: 'term-0', label: 'Terminal', command: 'shell' });
    useAppStore.getState().addTab({ id: 'term-1', label: 'Terminal', command: 'shell' });
    useAppStore.getState().setActiveTab('term-0');

    // Another screen takes the place of the terminal area, and comes back.
    const first = render(<TabBar {...ops} />);
    output('term-0', 'MARKER-before\r\n');
    output('term-1', 'other-tab\r\n');
    await shownText(/MARKER-before/);
    first.unmount();
    output('term-0', 'while-away\r\n');
    render(<TabBar {...ops} />);
    const text = await shownText(/while-away/);
    expect(text).toMatch(/MARKER-before[\s\S]*while-away/);
    act(() => useAppStore.getState().setActiveTab('term-1'));
    await shownText(/other-tab/);
    expect(liveEmulators().sort()).toEqual(['term-0', 'term-1']);

    // A closed tab's emulator ends; what its terminal still prints is not kept for anyone.
    act(() => useAppStore.getState().removeTab('term-0'));
    expect(liveEmulators()).toEqual(['term-1']);
    output('term-0', 'after-close\r\n');
    const late: unknown[] = [];
    attachOutput('term-0', (data) => late.push(data))();
    expect(late).toEqual([]);

    // Nor for a tab closed before any view showed it.
    useAppStore.getState().addTab({ id: 'term-2', label: 'Terminal', command: 'shell' });
    act(() => useAppStore.getState().removeTab('term-2'));
    output('term-2', 'after-close\r\n');
    attachOutput('term-2', (data) => late.push(data))();
    expect(late).toEqual([]);

    // Output before the first view still waits for it.
    output('term-3', 'first-prompt$ ');
    attachOutput('term-3', (data) => late.push(data))();
    expect(late).toEqual(['first-prompt$ ']);
    act(() => useAppStore.getState().clearTabs());
    expect(liveEmulators()).toEqual([]);
  });
});
