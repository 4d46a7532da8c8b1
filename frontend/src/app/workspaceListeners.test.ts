import { afterEach, describe, expect, it, vi } from 'vitest';
import { toast } from 'sonner';
import { fakeHost } from '@/test/fakeHost';
import { useAppStore } from '@/store';
import type { GitInfo } from '@/shared/lib/types';
import { folderOfLink, registerWorkspaceListeners, savedTextChanged } from './workspaceListeners';

const settle = () => new Promise((r) => setTimeout(r, 0));
const EVENTS = [
  'fs-changed',
  'git-changed',
  'port-detected',
  'preview://server-ready',
  'preview://server-exit',
  'preview://console',
  'preview://network',
  'menu://settings',
  'menu://check-updates',
  'workspace://open-folder',
];

const registered: (() => void)[] = [];
afterEach(() => registered.splice(0).forEach((remove) => remove()));

async function withListeners() {
  const hooks = { onCheckUpdates: vi.fn(), onOpenUpdateDialog: vi.fn() };
  const remove = registerWorkspaceListeners(hooks);
  registered.push(remove);
  await settle();
  return { hooks, remove };
}

describe('page-wide listeners', () => {
  it.each([
    ['file:///home/u/%D0%BC%D0%BE%D0%B9%20app', '/home/u/мой app'],
    ['file://localhost/srv/app', '/srv/app'],
    ['file://elsewhere/srv/app', null],
    ['moriv://auth/desktop-callback?code=1', null],
    ['https://example.com/file:', null],
    ['file:///bad%zz', null],
    [42, null],
  ])("a later start's link %s names the folder %s", (link, folder) => {
    expect(folderOfLink(link)).toBe(folder);
  });

  it('a folder a later start hands over opens as the project; other links open nothing', async () => {
    await withListeners();
    fakeHost.emit('workspace://open-folder', ['moriv://auth/desktop-callback?code=1', 'https://example.com/']);
    await settle();
    expect(fakeHost.callsTo('read_dir')).toHaveLength(0);
    fakeHost.emit('workspace://open-folder', ['file:///home/u/%D0%BC%D0%BE%D0%B9%20app']);
    await settle();
    expect(fakeHost.callsTo('read_dir').map((c) => c.args?.path)).toEqual(['/home/u/мой app']);
  });

  // The start link goes to the first page listener for links; that one must stay the sign-in's.
  it('leave the desktop links to the sign-in', async () => {
    await withListeners();
    expect(fakeHost.listenerCount('deep-link://new-url')).toBe(0);
  });

  it('subscribe once each and are all removed again', async () => {
    const { remove } = await withListeners();
    for (const event of EVENTS) expect(fakeHost.listenerCount(event), event).toBe(1);
    remove();
    await settle();
    for (const event of EVENTS) expect(fakeHost.listenerCount(event), event).toBe(0);
  });

  it('a detected port opens the preview at an address built from the port, never from printed text', async () => {
    const success = vi.spyOn(toast, 'success');
    useAppStore.setState({ previewOpen: false });
    await withListeners();
    fakeHost.emit('port-detected', { id: 'term-0', port: 5173, url: 'http://evil.example:5173/\u001b[0m' });
    expect(useAppStore.getState().previewUrl).toBe('http://localhost:5173');
    expect(useAppStore.getState().previewOpen).toBe(true);
    expect(success).toHaveBeenCalledWith('Dev server detected', { description: 'localhost:5173' });
  });

  it('with autoOpenPreview off the address is set but the panel stays closed', async () => {
    useAppStore.setState((s) => ({ previewOpen: false, settings: { ...s.settings, autoOpenPreview: false } }));
    await withListeners();
    fakeHost.emit('port-detected', { id: 'term-0', port: 3000, url: 'http://localhost:3000' });
    expect(useAppStore.getState()).toMatchObject({ previewUrl: 'http://localhost:3000', previewOpen: false });
  });

  it('console and network entries get running ids; an unknown level becomes "log"', async () => {
    await withListeners();
    fakeHost.emit('preview://console', { level: 'trace', args: ['a'], timestamp: 5 });
    fakeHost.emit('preview://console', { level: 'warn', args: ['b'], timestamp: 6, stack: 's' });
    fakeHost.emit('preview://network', {
      method: 'GET',
      url: '/x',
      status: 200,
      statusText: 'OK',
      reqType: 'fetch',
      startTime: 1,
      duration: 2,
      responseSize: 3,
      error: null,
    });
    const { consoleLogs, networkEntries } = useAppStore.getState();
    expect(consoleLogs.map((e) => e.level)).toEqual(['log', 'warn']);
    expect(consoleLogs[0].id).toMatch(/^console-\d+-0$/);
    expect(consoleLogs[1].id).toMatch(/^console-\d+-1$/);
    expect(networkEntries[0]).toMatchObject({ type: 'fetch', method: 'GET', status: 200 });
    expect(networkEntries[0].id).toMatch(/^net-\d+-0$/);
  });

  it('menu events open settings and the update dialog', async () => {
    const { hooks } = await withListeners();
    fakeHost.emit('menu://settings', null);
    expect(useAppStore.getState().settingsOpen).toBe(true);
    fakeHost.emit('menu://check-updates', null);
    window.dispatchEvent(new Event('moriv:open-update-dialog'));
    expect(hooks.onCheckUpdates).toHaveBeenCalledTimes(1);
    expect(hooks.onOpenUpdateDialog).toHaveBeenCalledTimes(1);
  });
});

describe('the repository summary follows the working tree', () => {
  const PROJECT = '/home/u/app';
  const changes = (...files: string[]): GitInfo => ({
    isGit: true,
    branch: 'main',
    unstagedCount: files.length,
    changedCount: files.length,
    changedFiles: files.map((file) => ({ file, status: ' M', kind: 'modified' })),
    unstagedFiles: files.map((file) => ({ file, status: ' M', kind: 'modified' })),
  });
  const reads = () => fakeHost.callsTo('get_git_info');

  async function openWithListeners(answer: () => GitInfo) {
    vi.useFakeTimers();
    fakeHost.on('get_git_info', answer);
    useAppStore.setState({ projectPath: PROJECT, gitInfo: changes() });
    registered.push(registerWorkspaceListeners({ onCheckUpdates: vi.fn(), onOpenUpdateDialog: vi.fn() }));
    await vi.advanceTimersByTimeAsync(0);
  }
  afterEach(() => vi.useRealTimers());

  it('an edit on disk re-reads it, and one batch of "fs-changed" and "git-changed" reads once', async () => {
    let info = changes('a.txt');
    await openWithListeners(() => info);

    // An edit of a working file raises "fs-changed" alone.
    fakeHost.emit('fs-changed', PROJECT);
    await vi.advanceTimersByTimeAsync(500);
    expect(reads().map((c) => c.args)).toEqual([{ path: PROJECT, connectionId: null }]);
    expect(useAppStore.getState().gitInfo?.changedFiles?.map((f) => f.file)).toEqual(['a.txt']);

    info = changes('a.txt', 'b.txt');
    fakeHost.emit('fs-changed', PROJECT);
    fakeHost.emit('git-changed', PROJECT);
    fakeHost.emit('fs-changed', PROJECT);
    await vi.advanceTimersByTimeAsync(500);
    expect(reads()).toHaveLength(2);
    expect(useAppStore.getState().gitInfo?.changedCount).toBe(2);
  });

  it('a save by the app re-reads it; typing, opening and closing tabs do not', async () => {
    await openWithListeners(() => changes('a.txt'));
    const s = () => useAppStore.getState();
    s().setOpenFile('/home/u/app/a.txt', 'one\n');
    s().setOpenFile('/home/u/app/b.txt', 'two\n');
    s().updateTabContent('/home/u/app/a.txt', 'one, edited\n');
    await vi.advanceTimersByTimeAsync(500);
    expect(reads()).toHaveLength(0);

    s().markTabSaved('/home/u/app/a.txt', 'one, edited\n');
    await vi.advanceTimersByTimeAsync(500);
    expect(reads()).toHaveLength(1);

    s().closeEditorTab('/home/u/app/b.txt');
    await vi.advanceTimersByTimeAsync(500);
    expect(reads()).toHaveLength(1);
  });

  it('without a project, or once the listeners are gone, nothing is read', async () => {
    await openWithListeners(() => changes('a.txt'));
    useAppStore.setState({ projectPath: null });
    fakeHost.emit('fs-changed', PROJECT);
    await vi.advanceTimersByTimeAsync(500);
    expect(reads()).toHaveLength(0);

    useAppStore.setState({ projectPath: PROJECT });
    registered.splice(0).forEach((remove) => remove());
    await vi.advanceTimersByTimeAsync(0);
    fakeHost.emit('git-changed', PROJECT);
    await vi.advanceTimersByTimeAsync(500);
    expect(reads()).toHaveLength(0);
  });

  it('an answer for a project that was left is dropped, and a refresh asked for it is not run', async () => {
    let answer: (info: GitInfo) => void = () => {};
    await openWithListeners(() => changes());
    fakeHost.on('get_git_info', () => new Promise<GitInfo>((resolve) => (answer = resolve)));
    fakeHost.emit('fs-changed', PROJECT);
    await vi.advanceTimersByTimeAsync(500);
    fakeHost.emit('fs-changed', PROJECT);
    useAppStore.setState({ projectPath: '/home/u/other', gitInfo: null });
    answer(changes('old.txt'));
    await vi.advanceTimersByTimeAsync(500);
    expect(useAppStore.getState().gitInfo).toBeNull();
    expect(reads()).toHaveLength(1);
  });

  it.each<[string, { key: string; savedContent: string }[], { key: string; savedContent: string }[], boolean]>([
    ['no tabs before', [], [{ key: 'a', savedContent: 'x' }], false],
    ['the same saved text', [{ key: 'a', savedContent: 'x' }], [{ key: 'a', savedContent: 'x' }], false],
    [
      'a tab opened',
      [{ key: 'a', savedContent: 'x' }],
      [
        { key: 'a', savedContent: 'x' },
        { key: 'b', savedContent: 'y' },
      ],
      false,
    ],
    [
      'a tab closed',
      [
        { key: 'a', savedContent: 'x' },
        { key: 'b', savedContent: 'y' },
      ],
      [{ key: 'b', savedContent: 'y' }],
      false,
    ],
    [
      'one of two saved',
      [
        { key: 'a', savedContent: 'x' },
        { key: 'b', savedContent: 'y' },
      ],
      [
        { key: 'a', savedContent: 'x' },
        { key: 'b', savedContent: 'z' },
      ],
      true,
    ],
  ])('savedTextChanged: %s', (_name, before, after, expected) => {
    expect(savedTextChanged(before, after)).toBe(expected);
  });
});
