import { beforeAll, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { CliTool } from '@/shared/lib/types';
import { setLocale } from '@/shared/i18n';
import { useAppStore } from '@/store';
import type { WorkspaceActions } from '../shortcuts/actions';
import { useKeyboardShortcuts } from '../shortcuts/useKeyboardShortcuts';
import { CommandPalette } from './CommandPalette';

const TOOLS: CliTool[] = [
  { bin: 'claude', name: 'Claude Code', provider: 'anthropic', version: '2.1.0', installed: true },
  { bin: 'gemini', name: 'Gemini CLI', provider: 'google', version: '', installed: false },
  { bin: 'codex', name: 'Codex', provider: 'openai', version: '0.9', installed: true },
];

beforeAll(() => {
  // The list scrolls its selected item into view and measures its own height;
  // the test document has no layout, so both have nothing to do.
  Element.prototype.scrollIntoView ??= () => {};
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
});

function fakeActions() {
  // Each records whether the palette was still open when it ran.
  const openAtCall: boolean[] = [];
  const record = () => {
    openAtCall.push(useAppStore.getState().commandPaletteOpen);
  };
  const actions = {
    spawnTab: vi.fn<WorkspaceActions['spawnTab']>(async () => {
      record();
      return 'term-0';
    }),
    closeTab: vi.fn<WorkspaceActions['closeTab']>(),
    reopenTab: vi.fn<WorkspaceActions['reopenTab']>(),
    handleOpenFolder: vi.fn<WorkspaceActions['handleOpenFolder']>(record),
    closeProject: vi.fn<WorkspaceActions['closeProject']>(record),
    openProject: vi.fn<WorkspaceActions['openProject']>(),
  };
  return { actions, openAtCall };
}

/** The shell's way of mounting both: the shortcuts for the whole page and the palette. */
function Shell({ actions }: { actions: WorkspaceActions }) {
  useKeyboardShortcuts(actions);
  return <CommandPalette actions={actions} />;
}

function openPalette(setup: Partial<ReturnType<typeof useAppStore.getState>> = {}) {
  const fake = fakeActions();
  useAppStore.setState({ ...setup, commandPaletteOpen: true });
  const user = userEvent.setup();
  render(<Shell actions={fake.actions} />);
  return { user, ...fake };
}

const optionTexts = () => screen.queryAllByRole('option').map((option) => option.textContent);
const headings = () =>
  screen
    .queryAllByRole('group')
    .map((group) => document.getElementById(group.getAttribute('aria-labelledby')!)?.textContent);
const selectedText = () =>
  screen.getAllByRole('option').find((o) => o.getAttribute('aria-selected') === 'true')?.textContent;

describe('CommandPalette', () => {
  it('is open exactly while the store says so, with its texts and no close button', async () => {
    const fake = fakeActions();
    render(<CommandPalette actions={fake.actions} />);
    expect(screen.queryByRole('dialog')).toBeNull();
    useAppStore.getState().setCommandPaletteOpen(true);
    const dialog = await screen.findByRole('dialog', { name: 'Command palette' });
    expect(dialog).toHaveAccessibleDescription('Search commands');
    expect(within(dialog).getByPlaceholderText('Search commands...')).toHaveFocus();
    expect(within(dialog).queryByRole('button')).toBeNull();
    useAppStore.getState().setCommandPaletteOpen(false);
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });

  it('lists the three groups in order, one item per installed assistant, with the hints', () => {
    openPalette({ cliTools: TOOLS, previewUrl: 'http://localhost:3000/' });
    expect(headings()).toEqual(['Terminal', 'View', 'Project']);
    expect(optionTexts()).toEqual([
      'New terminalCtrl+T',
      'Run Claude Code',
      'Run Codex',
      'Show sidebarCtrl+B',
      'Desktop',
      'Tablet',
      'Mobile',
      'Refresh preview panel',
      'Open project…',
      'Close project',
      'SettingsCtrl+,',
    ]);
    expect(screen.getAllByRole('separator')).toHaveLength(2);
    expect(selectedText()).toBe('New terminalCtrl+T');
  });

  it('without assistants and without a preview address; the side panel item follows the panel', () => {
    openPalette({ cliTools: [TOOLS[1]], sidebarOpen: true });
    expect(optionTexts().slice(0, 2)).toEqual(['New terminalCtrl+T', 'Hide sidebarCtrl+B']);
    expect(optionTexts()).not.toContain('Refresh preview panel');
  });

  it('speaks the active locale', async () => {
    await setLocale('ru');
    openPalette();
    expect(screen.getByRole('dialog', { name: 'Палитра команд' })).toBeInTheDocument();
    expect(optionTexts()[0]).toBe('Новый терминалCtrl+T');
  });
});

describe('choosing an item runs its action, then closes the palette', () => {
  type Check = (fake: ReturnType<typeof fakeActions>) => void;
  const NOW = 1_700_000_000_000;

  it.each<[string, Partial<ReturnType<typeof useAppStore.getState>>, Check]>([
    ['New terminalCtrl+T', {}, ({ actions }) => expect(actions.spawnTab.mock.calls).toEqual([[undefined, 'Terminal']])],
    [
      'Run Codex',
      { cliTools: TOOLS },
      ({ actions }) => expect(actions.spawnTab.mock.calls).toEqual([['codex', 'Codex']]),
    ],
    ['Show sidebarCtrl+B', {}, () => expect(useAppStore.getState().sidebarOpen).toBe(true)],
    ['Hide sidebarCtrl+B', { sidebarOpen: true }, () => expect(useAppStore.getState().sidebarOpen).toBe(false)],
    ['Desktop', { viewport: 'mobile' }, () => expect(useAppStore.getState().viewport).toBe('desktop')],
    ['Tablet', {}, () => expect(useAppStore.getState().viewport).toBe('tablet')],
    ['Mobile', {}, () => expect(useAppStore.getState().viewport).toBe('mobile')],
    [
      'Refresh preview panel',
      { previewUrl: 'http://localhost:5173/app?tab=2&x=1' },
      () => expect(useAppStore.getState().previewUrl).toBe(`http://localhost:5173/app?_r=${NOW}`),
    ],
    [
      'Refresh preview panel',
      { previewUrl: 'http://localhost:5173/' },
      () => expect(useAppStore.getState().previewUrl).toBe(`http://localhost:5173/?_r=${NOW}`),
    ],
    ['Open project…', {}, ({ actions }) => expect(actions.handleOpenFolder).toHaveBeenCalledTimes(1)],
    ['Close project', { projectPath: '/p' }, ({ actions }) => expect(actions.closeProject).toHaveBeenCalledTimes(1)],
    ['SettingsCtrl+,', {}, () => expect(useAppStore.getState().settingsOpen).toBe(true)],
  ])('%s', async (text, setup, check) => {
    vi.spyOn(Date, 'now').mockReturnValue(NOW);
    const fake = openPalette(setup);
    await fake.user.click(screen.getByRole('option', { name: text }));
    check(fake);
    expect(fake.openAtCall.every(Boolean)).toBe(true);
    expect(useAppStore.getState().commandPaletteOpen).toBe(false);
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });
});

describe('filtering', () => {
  it.each<[string, string[], string[]]>([
    // search, headings left, items left in order
    ['prj', ['Project'], ['Open project…', 'Close project']],
    ['mob', ['View'], ['Mobile']],
    ['Ctrl+,', ['Project'], ['SettingsCtrl+,']],
    // equal matches: the shorter text first
    ['RUN', ['Terminal'], ['Run Codex', 'Run Claude Code']],
    // the best item leads, and its group leads the groups
    ['se', ['Project', 'View'], ['SettingsCtrl+,', 'Close project', 'Show sidebarCtrl+B', 'Refresh preview panel']],
    ['te', ['Terminal', 'View'], ['New terminalCtrl+T', 'Tablet']],
  ])('%j leaves %j', async (search, groupsLeft, itemsLeft) => {
    const { user } = openPalette({ cliTools: TOOLS, previewUrl: 'http://localhost:3000/' });
    await user.type(screen.getByRole('combobox'), search);
    await waitFor(() => expect(optionTexts()).toEqual(itemsLeft));
    expect(headings()).toEqual(groupsLeft);
    expect(screen.queryAllByRole('separator')).toEqual([]);
    expect(selectedText()).toBe(itemsLeft[0]);
  });

  it('says so when nothing is left, and brings everything back when the search is cleared', async () => {
    const { user } = openPalette();
    const input = screen.getByRole('combobox');
    await user.type(input, 'zzq');
    expect(await screen.findByText('Nothing found.')).toBeInTheDocument();
    expect(optionTexts()).toEqual([]);
    await user.clear(input);
    await waitFor(() => expect(optionTexts()).toHaveLength(8));
    expect(screen.getAllByRole('separator')).toHaveLength(2);
    expect(screen.queryByText('Nothing found.')).toBeNull();
  });
});

describe('keys in the palette', () => {
  it('moves with the arrows, Ctrl+N, Ctrl+J, Ctrl+P, Home and End, and runs the selected item on Enter', async () => {
    const { user, actions } = openPalette({ projectPath: '/p' });
    const steps: [string, string][] = [
      ['{ArrowDown}', 'Show sidebarCtrl+B'],
      ['{Control>}n{/Control}', 'Desktop'],
      ['{Control>}j{/Control}', 'Tablet'],
      ['{ArrowUp}', 'Desktop'],
      ['{Control>}p{/Control}', 'Show sidebarCtrl+B'],
      ['{End}', 'SettingsCtrl+,'],
      ['{Home}', 'New terminalCtrl+T'],
      ['{End}{ArrowUp}', 'Close project'],
      ['{ArrowDown}{ArrowDown}', 'SettingsCtrl+,'],
    ];
    for (const [keys, selected] of steps) {
      await user.keyboard(keys);
      expect(selectedText(), keys).toBe(selected);
    }
    // Ctrl+P is the palette's own key here: no file search opens behind it.
    expect(useAppStore.getState().fileSearchOpen).toBe(false);
    await user.keyboard('{ArrowUp}{Enter}');
    expect(actions.closeProject).toHaveBeenCalledTimes(1);
    expect(useAppStore.getState().commandPaletteOpen).toBe(false);
  });

  it('moves by key position under a Cyrillic layout too', async () => {
    openPalette();
    const input = screen.getByRole('combobox');
    fireEvent.keyDown(input, { code: 'KeyN', key: 'т', ctrlKey: true });
    fireEvent.keyDown(input, { code: 'KeyJ', key: 'о', ctrlKey: true });
    expect(selectedText()).toBe('Desktop');
    fireEvent.keyDown(input, { code: 'KeyP', key: 'з', ctrlKey: true });
    expect(selectedText()).toBe('Show sidebarCtrl+B');
    // Ctrl+K is no movement: it belongs to the page and closes the palette.
    fireEvent.keyDown(input, { code: 'KeyK', key: 'л', ctrlKey: true });
    expect(useAppStore.getState().commandPaletteOpen).toBe(false);
  });

  it('runs the best match of a search on Enter', async () => {
    const { user } = openPalette();
    await user.type(screen.getByRole('combobox'), 'tabl{Enter}');
    expect(useAppStore.getState().viewport).toBe('tablet');
    expect(useAppStore.getState().commandPaletteOpen).toBe(false);
  });

  it('closes on Escape without closing the editor tab behind it', async () => {
    useAppStore.getState().openFile('/p/a.ts', 'x');
    const { user } = openPalette();
    await user.keyboard('{Escape}');
    await waitFor(() => expect(useAppStore.getState().commandPaletteOpen).toBe(false));
    expect(useAppStore.getState().activeEditorTab).toBe('/p/a.ts');
  });

  it('mod+k closes it from its search field and opens it again from the page', async () => {
    const { user } = openPalette();
    await user.type(screen.getByRole('combobox'), 'mo');
    await user.keyboard('{Control>}k{/Control}');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(useAppStore.getState().commandPaletteOpen).toBe(false);
    await user.keyboard('{Meta>}k{/Meta}');
    const input = await screen.findByPlaceholderText('Search commands...');
    // A new opening starts with an empty search.
    expect(input).toHaveValue('');
    expect(optionTexts()).toHaveLength(8);
  });
});
