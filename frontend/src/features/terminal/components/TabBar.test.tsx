import { describe, expect, it } from 'vitest';
import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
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

describe('the New terminal menu', () => {
  const claude = { bin: 'claude', name: 'Claude Code', provider: 'anthropic', version: '1', installed: true };
  const lab = {
    id: 'lab',
    config: { id: 'lab', name: 'lab', host: '127.0.0.1', port: 22, username: 'u', authMethod: 'agent' },
    status: 'connected',
  } as never;

  async function menuEntries() {
    const user = userEvent.setup();
    await user.click(screen.getByTestId('new-terminal'));
    const menu = await screen.findByTestId('new-terminal-menu');
    return {
      user,
      menu,
      entries: within(menu)
        .getAllByRole('button')
        .map((b) => [b.textContent, b.getAttribute('title')]),
    };
  }

  it.each([
    [
      'without a connection, the installed assistants by name',
      null,
      [
        ['Terminal', null],
        ['Claude Code', null],
      ],
      null,
    ],
    [
      'with a connection up, the remote shell only, and why the assistants are not there',
      'lab',
      [['Terminal', 'Remote shell (lab)']],
      'Assistants open on this computer once you disconnect from lab.',
    ],
  ])('%s', async (_, connectionId, expected, note) => {
    useAppStore.setState({
      cliTools: [claude, { ...claude, bin: 'gemini', name: 'Gemini CLI', installed: false }],
      activeConnections: connectionId ? [lab] : [],
      activeConnectionId: connectionId,
    });
    const spawned: unknown[][] = [];
    render(
      <TabBar
        {...ops}
        onSpawnTab={async (...args) => {
          spawned.push(args);
          return undefined;
        }}
      />,
    );
    const { user, menu, entries } = await menuEntries();
    expect(entries).toEqual(expected);
    expect(within(menu).queryByTestId('assistants-after-disconnect')?.textContent ?? null).toBe(note);
    await user.click(within(menu).getAllByRole('button').at(-1) as HTMLElement);
    expect(spawned).toEqual([connectionId ? [undefined, 'Terminal'] : ['claude', 'Claude Code']]);
  });
});
