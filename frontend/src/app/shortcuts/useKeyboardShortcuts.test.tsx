import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, renderHook, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { toast } from 'sonner';
import { SettingsDialog } from '@/features/settings';
import { destroyAllEditorViews, hasViewEntry, setViewEntry } from '@/features/editor/lib/viewCache';
import type { LaunchConfig, TerminalTab } from '@/shared/lib/types';
import { useAppStore } from '@/store';
import { fakeHost } from '@/test/fakeHost';
import { launchCommandOf } from './flows';
import type { ShortcutActions } from './actions';
import { useKeyboardShortcuts } from './useKeyboardShortcuts';

type KeyInit = {
  code: string;
  key?: string;
  ctrlKey?: boolean;
  metaKey?: boolean;
  shiftKey?: boolean;
  altKey?: boolean;
  repeat?: boolean;
};

const ctrl = (code: string, more: Partial<KeyInit> = {}): KeyInit => ({ code, ctrlKey: true, ...more });
const TABS: TerminalTab[] = [
  { id: 'term-0', label: 'Terminal', command: 'shell' },
  { id: 'term-1', label: 'claude', command: 'claude' },
  { id: 'term-2', label: 'Terminal', command: 'shell' },
];

function fakeActions() {
  return {
    spawnTab: vi.fn<ShortcutActions['spawnTab']>(async () => 'term-9'),
    closeTab: vi.fn<ShortcutActions['closeTab']>(),
    reopenTab: vi.fn<ShortcutActions['reopenTab']>(),
  };
}

let actions: ReturnType<typeof fakeActions>;

function install() {
  actions = fakeActions();
  return renderHook(({ a }) => useKeyboardShortcuts(a), { initialProps: { a: actions as ShortcutActions } });
}

/** Presses the key on the target; true when the page's default handling was suppressed. */
function press(init: KeyInit, target: Element = document.body): boolean {
  return !fireEvent.keyDown(target, { key: '', ...init });
}

function openProjectWithTabs(tabs: TerminalTab[] = TABS, active = 'term-0') {
  useAppStore.setState({ projectPath: '/home/u/app', projectName: 'app', tabs, activeTab: active });
}

function openEditorTab(path: string, saved: string, live = saved) {
  useAppStore.getState().openFile(path, saved);
  useAppStore.setState((s) => ({
    editorTabs: s.editorTabs.map((tab) => (tab.path === path ? { ...tab, content: live } : tab)),
  }));
}

afterEach(() => destroyAllEditorViews());

describe('key matching', () => {
  beforeEach(() => {
    install();
    openProjectWithTabs();
  });

  it.each<[string, KeyInit, 'spawn' | 'reopen' | 'none']>([
    ['Ctrl+T', ctrl('KeyT', { key: 't' }), 'spawn'],
    ['Meta+T', { code: 'KeyT', key: 't', metaKey: true }, 'spawn'],
    ['Ctrl+T under a Cyrillic layout', ctrl('KeyT', { key: 'е' }), 'spawn'],
    ['Ctrl and the key that types "t" elsewhere', ctrl('KeyY', { key: 't' }), 'none'],
    ['Ctrl+Shift+T', ctrl('KeyT', { key: 'T', shiftKey: true }), 'reopen'],
    ['Meta+Shift+T', { code: 'KeyT', metaKey: true, shiftKey: true }, 'reopen'],
    ['Ctrl+Alt+T', ctrl('KeyT', { altKey: true }), 'none'],
    ['T alone', { code: 'KeyT', key: 't' }, 'none'],
    ['Shift+T', { code: 'KeyT', shiftKey: true }, 'none'],
  ])('%s', (_, init, expected) => {
    const prevented = press(init);
    expect(actions.spawnTab.mock.calls).toEqual(expected === 'spawn' ? [[undefined, 'Terminal']] : []);
    expect(actions.reopenTab).toHaveBeenCalledTimes(expected === 'reopen' ? 1 : 0);
    expect(prevented).toBe(expected !== 'none');
  });

  it.each<[string, KeyInit, string]>([
    // keys, press, active tab afterwards (term-1 before); a tab switched to takes the keyboard
    ['Ctrl+1', ctrl('Digit1'), 'term-0'],
    ['Ctrl+3', ctrl('Digit3'), 'term-2'],
    ['Ctrl+Numpad3', ctrl('Numpad3'), 'term-2'],
    ['Meta+3', { code: 'Digit3', metaKey: true }, 'term-2'],
    ['Ctrl+9 with three tabs', ctrl('Digit9'), 'term-1'],
    ['Ctrl+Shift+3', ctrl('Digit3', { shiftKey: true }), 'term-1'],
    ['3 alone', { code: 'Digit3' }, 'term-1'],
  ])('%s', (_, init, active) => {
    useAppStore.setState({ activeTab: 'term-1' });
    press(init);
    const { activeTab, terminalFocus } = useAppStore.getState();
    expect(activeTab).toBe(active);
    expect(terminalFocus?.id ?? null).toBe(active === 'term-1' ? null : active);
  });

  it('repeats while the key is held', () => {
    press(ctrl('KeyB'));
    press(ctrl('KeyB', { repeat: true }));
    press(ctrl('KeyB', { repeat: true }));
    expect(useAppStore.getState().sidebarOpen).toBe(true);
  });
});

describe('each shortcut with and without a project', () => {
  type Snapshot = ReturnType<typeof snapshot>;
  const snapshot = () => {
    const s = useAppStore.getState();
    return {
      palette: s.commandPaletteOpen,
      sidebar: s.sidebarOpen,
      fileSearch: s.fileSearchOpen,
      settings: s.settingsOpen,
      preview: s.previewOpen,
      activeTab: s.activeTab,
    };
  };

  it.each<[string, KeyInit, Partial<Snapshot>, Partial<Snapshot>, string[]]>([
    // keys, press, change with a project, change without one, actions called with a project
    ['mod+k', ctrl('KeyK'), { palette: true }, { palette: true }, []],
    ['mod+t', ctrl('KeyT'), {}, {}, ['spawnTab']],
    ['mod+w', ctrl('KeyW'), {}, {}, ['closeTab']],
    ['mod+shift+t', ctrl('KeyT', { shiftKey: true }), {}, {}, ['reopenTab']],
    ['mod+b', ctrl('KeyB'), { sidebar: true }, { sidebar: true }, []],
    ['mod+p', ctrl('KeyP'), { fileSearch: true }, {}, []],
    ['mod+comma', ctrl('Comma'), { settings: true }, { settings: true }, []],
    ['mod+backslash', ctrl('Backslash'), { preview: false }, {}, []],
  ])('%s', (_, init, withProject, withoutProject, called) => {
    install();
    const before = snapshot();
    expect(press(init)).toBe(true);
    expect(snapshot()).toEqual({ ...before, ...withoutProject });
    expect(actions.spawnTab).not.toHaveBeenCalled();
    expect(actions.closeTab).not.toHaveBeenCalled();
    expect(actions.reopenTab).not.toHaveBeenCalled();

    useAppStore.setState(useAppStore.getInitialState(), true);
    openProjectWithTabs(TABS, 'term-1');
    const open = snapshot();
    expect(press(init)).toBe(true);
    expect(snapshot()).toEqual({ ...open, ...withProject });
    const calledNames = (['spawnTab', 'closeTab', 'reopenTab'] as const).filter(
      (name) => actions[name].mock.calls.length,
    );
    expect(calledNames).toEqual(called);
    if (called.includes('closeTab')) expect(actions.closeTab).toHaveBeenCalledWith('term-1');
  });

  it('mod+k closes the palette again, mod+b closes the side panel again', () => {
    install();
    press(ctrl('KeyK'));
    press(ctrl('KeyB'));
    press(ctrl('KeyK'));
    press(ctrl('KeyB'));
    expect(snapshot()).toMatchObject({ palette: false, sidebar: false });
  });

  it('mod+w with a project but no terminal tab does nothing', () => {
    install();
    openProjectWithTabs([], '');
    expect(press(ctrl('KeyW'))).toBe(true);
    expect(actions.closeTab).not.toHaveBeenCalled();
  });

  it('mod+1 without terminal tabs does nothing', () => {
    install();
    openProjectWithTabs([], '');
    press(ctrl('Digit1'));
    expect(useAppStore.getState().activeTab).toBe('');
  });

  it('the latest actions are called after a new drawing, and nothing after the view goes away', () => {
    const hook = install();
    openProjectWithTabs();
    const next = fakeActions();
    hook.rerender({ a: next });
    press(ctrl('KeyT'));
    expect(actions.spawnTab).not.toHaveBeenCalled();
    expect(next.spawnTab).toHaveBeenCalledTimes(1);
    hook.unmount();
    expect(press(ctrl('KeyK'))).toBe(false);
    expect(useAppStore.getState().commandPaletteOpen).toBe(false);
  });
});

describe('the settings key and the application menu', () => {
  it('opens the settings and never closes them, however often it arrives', () => {
    install();
    press(ctrl('Comma'));
    press(ctrl('Comma'));
    expect(useAppStore.getState().settingsOpen).toBe(true);
  });

  it('leaves the dialog that the menu just opened open when the page sees the same press', async () => {
    install();
    render(<SettingsDialog />);
    // The menu's accelerator opened the dialog; the press then reaches the page as well.
    useAppStore.getState().setSettingsOpen(true);
    const dialog = await screen.findByRole('dialog', { name: 'Settings' });
    press(ctrl('Comma', { key: ',' }), document.activeElement ?? dialog);
    expect(useAppStore.getState().settingsOpen).toBe(true);
    expect(screen.getByRole('dialog', { name: 'Settings' })).toBeInTheDocument();
  });
});

describe('where a shortcut is taken', () => {
  const withRole = (role: string) => () => {
    const element = document.createElement('div');
    element.setAttribute('role', role);
    return element;
  };
  const fields: [string, () => Element][] = [
    ['an input', () => document.createElement('input')],
    ['a text area', () => document.createElement('textarea')],
    ['a selection list', () => document.createElement('select')],
    ['a textbox role', withRole('textbox')],
    ['an option role', withRole('option')],
    ['a spinbutton role', withRole('spinbutton')],
    [
      'the code editor text',
      () => {
        const editor = document.createElement('div');
        editor.setAttribute('contenteditable', 'true');
        const line = document.createElement('div');
        editor.append(line);
        return line;
      },
    ],
  ];

  function mount(make: () => Element): Element {
    const element = make();
    const root = element.parentElement ?? element;
    document.body.append(root);
    return element;
  }

  afterEach(() => document.body.replaceChildren());

  it.each(fields)('in %s: every shortcut but Escape', (_, make) => {
    install();
    openProjectWithTabs();
    openEditorTab('/home/u/app/a.ts', 'x');
    const field = mount(make);
    expect(press(ctrl('KeyK'), field)).toBe(true);
    expect(press(ctrl('Digit2'), field)).toBe(true);
    expect(press({ code: 'Escape', key: 'Escape' }, field)).toBe(false);
    const s = useAppStore.getState();
    expect(s.commandPaletteOpen).toBe(true);
    expect(s.activeTab).toBe('term-1');
    expect(s.activeEditorTab).toBe('/home/u/app/a.ts');
  });

  it('Escape outside a field closes a clean editor tab and destroys its view, but not a dirty one', () => {
    install();
    openEditorTab('/p/clean.ts', 'a');
    openEditorTab('/p/dirty.ts', 'a', 'ab');
    const destroyed: string[] = [];
    for (const path of ['/p/clean.ts', '/p/dirty.ts']) {
      setViewEntry(path, { view: { destroy: () => destroyed.push(path) } });
    }
    // The dirty tab is active: it stays, and nothing asks.
    expect(press({ code: 'Escape', key: 'Escape' })).toBe(false);
    expect(useAppStore.getState().editorTabs.map((tab) => tab.path)).toEqual(['/p/clean.ts', '/p/dirty.ts']);
    expect(screen.queryByRole('alertdialog')).toBeNull();

    useAppStore.setState({ activeEditorTab: '/p/clean.ts', openFilePath: '/p/clean.ts' });
    press({ code: 'Escape', key: 'Escape' });
    expect(useAppStore.getState().editorTabs.map((tab) => tab.path)).toEqual(['/p/dirty.ts']);
    expect(destroyed).toEqual(['/p/clean.ts']);
    expect(hasViewEntry('/p/dirty.ts')).toBe(true);

    // Shift+Escape and Ctrl+Escape are no Escape shortcut.
    useAppStore.getState().markTabSaved('/p/dirty.ts', 'ab');
    press({ code: 'Escape', shiftKey: true });
    press({ code: 'Escape', ctrlKey: true });
    expect(useAppStore.getState().editorTabs).toHaveLength(1);
  });

  it('Escape that closes a dialog leaves the editor tab open', async () => {
    const user = userEvent.setup();
    install();
    openEditorTab('/p/a.ts', 'a');
    useAppStore.getState().setSettingsOpen(true);
    render(<SettingsDialog />);
    await screen.findByRole('dialog', { name: 'Settings' });
    await user.keyboard('{Escape}');
    await waitFor(() => expect(useAppStore.getState().settingsOpen).toBe(false));
    expect(useAppStore.getState().activeEditorTab).toBe('/p/a.ts');
  });

  it.each<[string, string, boolean]>([
    ['the command palette', 'data-command-palette', false],
    ['another searchable list', 'cmdk-root', true],
  ])('mod+p in the search field of %s opens the file search: %s', (_, attribute, opens) => {
    install();
    openProjectWithTabs();
    const root = document.createElement('div');
    root.setAttribute(attribute, '');
    const input = document.createElement('input');
    root.append(input);
    document.body.append(root);
    expect(press(ctrl('KeyP'), input)).toBe(opens);
    expect(useAppStore.getState().fileSearchOpen).toBe(opens);
  });

  // In the terminal the shell keeps plain Ctrl+key; Ctrl+Shift+key runs mod+key.
  const shown = () => useAppStore.getState();
  it.each<[string, KeyInit, string | null]>([
    // keys, press, what the app did (null: the key is the shell's)
    ['Ctrl+W', ctrl('KeyW'), null],
    ['Ctrl+T', ctrl('KeyT'), null],
    ['Ctrl+K', ctrl('KeyK'), null],
    ['Ctrl+B', ctrl('KeyB'), null],
    ['Ctrl+P', ctrl('KeyP'), null],
    ['Ctrl+Backslash', ctrl('Backslash'), null],
    ['Ctrl+3', ctrl('Digit3'), null],
    ['Ctrl+Comma', ctrl('Comma'), null],
    ['Ctrl+1', ctrl('Digit1'), null],
    ['Ctrl+2', ctrl('Digit2'), null],
    ['Ctrl+9', ctrl('Digit9'), null],
    ['Ctrl+Numpad3', ctrl('Numpad3'), null],
    ['Ctrl+Shift+W', ctrl('KeyW', { shiftKey: true }), 'closed term-0'],
    ['Ctrl+Shift+T', ctrl('KeyT', { shiftKey: true }), 'spawned'],
    ['Ctrl+Shift+K', ctrl('KeyK', { shiftKey: true }), 'palette'],
    ['Ctrl+Shift+B', ctrl('KeyB', { shiftKey: true }), 'sidebar'],
    ['Ctrl+Shift+P', ctrl('KeyP', { shiftKey: true }), 'file search'],
    ['Ctrl+Shift+Comma', ctrl('Comma', { shiftKey: true }), 'settings'],
    ['Ctrl+Shift+2', ctrl('Digit2', { shiftKey: true }), 'tab term-1'],
    ['Ctrl+Shift+L', ctrl('KeyL', { shiftKey: true }), 'taken'],
    ['Meta+W', { code: 'KeyW', metaKey: true }, 'closed term-0'],
  ])('in the terminal, %s: %s', (_, init, done) => {
    install();
    openProjectWithTabs();
    const sidebar = shown().sidebarOpen;
    const terminal = document.createElement('div');
    terminal.className = 'xterm';
    const input = document.createElement('textarea');
    terminal.append(input);
    document.body.append(terminal);
    // What the emulator's own key handling would get.
    const reached = vi.fn();
    input.addEventListener('keydown', reached);
    const taken = press(init, input);
    terminal.remove();

    const did: string[] = [];
    if (actions.closeTab.mock.calls.length > 0) did.push(`closed ${actions.closeTab.mock.calls[0][0]}`);
    if (actions.spawnTab.mock.calls.length > 0) did.push('spawned');
    if (shown().commandPaletteOpen) did.push('palette');
    if (shown().sidebarOpen !== sidebar) did.push('sidebar');
    if (shown().fileSearchOpen) did.push('file search');
    if (shown().settingsOpen) did.push('settings');
    if (shown().activeTab !== 'term-0') did.push(`tab ${shown().activeTab}`);
    if (done === null) {
      expect({ taken, did, reached: reached.mock.calls.length }).toEqual({ taken: false, did: [], reached: 1 });
    } else {
      expect({ taken, did: did.length > 0 ? did : ['taken'], reached: reached.mock.calls.length }).toEqual({
        taken: true,
        did: [done],
        reached: 0,
      });
    }
  });
});

describe('saving with mod+s', () => {
  beforeEach(() => install());

  it('writes nothing and shows nothing when the text equals the saved text', async () => {
    const success = vi.spyOn(toast, 'success');
    openEditorTab('/p/a.ts', 'same');
    expect(press(ctrl('KeyS'))).toBe(true);
    await Promise.resolve();
    expect(fakeHost.callsTo('write_file')).toEqual([]);
    expect(success).not.toHaveBeenCalled();
  });

  it('writes nothing without an active editor tab, and still swallows the key', () => {
    expect(press(ctrl('KeyS'))).toBe(true);
    expect(fakeHost.callsTo('write_file')).toEqual([]);
  });

  it('writes the live text of the local file, marks it saved and says so', async () => {
    const success = vi.spyOn(toast, 'success');
    openEditorTab('/p/other.ts', 'o', 'o2');
    openEditorTab('/p/a.ts', 'old', 'new');
    press(ctrl('KeyS', { key: 'ы' }));
    await waitFor(() => expect(success).toHaveBeenCalledWith('File saved'));
    expect(fakeHost.callsTo('write_file').map((c) => c.args)).toEqual([
      { path: '/p/a.ts', content: 'new', connectionId: null },
    ]);
    const tabs = useAppStore.getState().editorTabs;
    expect(tabs.find((tab) => tab.path === '/p/a.ts')).toMatchObject({ savedContent: 'new', content: 'new' });
    expect(tabs.find((tab) => tab.path === '/p/other.ts')).toMatchObject({ savedContent: 'o', content: 'o2' });
  });

  it('writes a file opened over SSH back over the same connection', async () => {
    const config = {
      id: 'ssh-conn-1',
      name: 'box',
      host: 'box.lan',
      port: 22,
      username: 'me',
      authMethod: 'key' as const,
    };
    useAppStore.setState({
      activeConnections: [{ id: 'ssh-conn-1', config, status: 'connected', remoteHome: null, connectedAt: null }],
    });
    useAppStore.getState().openFile('/srv/app/main.py', 'a', 'ssh-conn-1');
    useAppStore.setState((s) => ({ editorTabs: s.editorTabs.map((tab) => ({ ...tab, content: 'b' })) }));
    press(ctrl('KeyS'));
    await waitFor(() => expect(useAppStore.getState().editorTabs[0].savedContent).toBe('b'));
    expect(fakeHost.callsTo('write_file').map((c) => c.args)).toEqual([
      { path: '/srv/app/main.py', content: 'b', connectionId: 'ssh-conn-1' },
    ]);
  });

  it('saves from inside the code editor text', async () => {
    openEditorTab('/p/a.ts', 'old', 'new');
    const editor = document.createElement('div');
    editor.setAttribute('contenteditable', 'true');
    document.body.append(editor);
    press(ctrl('KeyS'), editor);
    await waitFor(() => expect(useAppStore.getState().editorTabs[0].savedContent).toBe('new'));
    editor.remove();
  });

  it('keeps typing done during the write unsaved', async () => {
    let finish: () => void = () => {};
    fakeHost.on('write_file', () => new Promise<null>((resolve) => (finish = () => resolve(null))));
    openEditorTab('/p/a.ts', 'v1', 'v2');
    press(ctrl('KeyS'));
    useAppStore.setState((s) => ({ editorTabs: s.editorTabs.map((tab) => ({ ...tab, content: 'v3' })) }));
    // The save looks at the disk before it writes.
    await waitFor(() => expect(fakeHost.callsTo('write_file')).toHaveLength(1));
    finish();
    await waitFor(() => expect(useAppStore.getState().editorTabs[0].savedContent).toBe('v2'));
    expect(useAppStore.getState().editorTabs[0].content).toBe('v3');
  });

  it('reports a failed write and leaves the tab unsaved', async () => {
    const failed = vi.spyOn(toast, 'error');
    vi.spyOn(console, 'error').mockImplementation(() => {});
    fakeHost.on('write_file', () => {
      throw 'Permission denied';
    });
    openEditorTab('/p/a.ts', 'old', 'new');
    press(ctrl('KeyS'));
    await waitFor(() => expect(failed).toHaveBeenCalledWith('Failed to save file: Permission denied'));
    expect(useAppStore.getState().editorTabs[0]).toMatchObject({ savedContent: 'old', content: 'new' });
  });
});

describe('relaunching with mod+shift+l', () => {
  const config = (id: string, text: string): LaunchConfig => ({
    id,
    cli_name: 'claude',
    profile_name: 'Claude (fast)',
    config: text,
    is_default: false,
    project_id: null,
    created_at: 0,
    updated_at: 0,
  });

  it.each<[string, string, { command: string; label: string; env?: Record<string, string> }]>([
    [
      'arguments and environment',
      '{"args":["--model","haiku"],"env":{"DEBUG":"1"},"cwd":"/x","shell":"zsh"}',
      { command: 'claude --model haiku', label: 'Claude (fast)', env: { DEBUG: '1' } },
    ],
    [
      'an empty environment',
      '{"args":[],"env":{},"cwd":null,"shell":null}',
      { command: 'claude', label: 'Claude (fast)' },
    ],
    ['text that is no JSON', '{args:', { command: 'claude', label: 'Claude (fast)' }],
    ['a payload without env', '{"args":["-p"]}', { command: 'claude', label: 'Claude (fast)' }],
    ['a payload without args', '{"env":{"A":"b"}}', { command: 'claude', label: 'Claude (fast)' }],
    ['JSON that is no object', '["-p"]', { command: 'claude', label: 'Claude (fast)' }],
  ])('a stored config with %s', (_, text, expected) => {
    expect(launchCommandOf(config('c1', text))).toEqual(expected);
  });

  it.each<[string, Partial<ReturnType<typeof useAppStore.getState>>, boolean]>([
    ['the remembered one is loaded', { lastLaunchConfigId: 'c2' }, true],
    ['no project is open', { lastLaunchConfigId: 'c2', projectPath: null }, false],
    ['nothing is remembered', { lastLaunchConfigId: null }, false],
    ['the remembered one is not loaded', { lastLaunchConfigId: 'gone' }, false],
  ])('starts the last configuration when %s', (_, state, starts) => {
    install();
    openProjectWithTabs();
    useAppStore.setState({
      launchConfigs: [config('c1', '{"args":[],"env":{}}'), config('c2', '{"args":["-c"],"env":{"K":"v"}}')],
      ...state,
    });
    expect(press(ctrl('KeyL', { shiftKey: true }))).toBe(true);
    expect(actions.spawnTab.mock.calls).toEqual(starts ? [['claude -c', 'Claude (fast)', { K: 'v' }]] : []);
  });
});
