import { describe, expect, it } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { TooltipProvider } from '@/components/ui/tooltip';
import { Toaster } from '@/components/ui/sonner';
import { fakeHost } from '@/test/fakeHost';
import { withWorkspaceListeners } from '@/test/workspaceEvents';
import { useAppStore } from '@/store';
import { setLocale, t } from '@/shared/i18n';
import { barWidth, extensionColor, formatBytes, treeIndent } from '../lib/overview';
import { ActivityBar } from './ActivityBar';

// The scroll area measures its content; jsdom has no layout to observe.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

const ROOT = [
  { name: 'src', path: '/p/src', isDir: true },
  { name: 'locked', path: '/p/locked', isDir: true },
  { name: 'README.md', path: '/p/README.md', isDir: false },
];

function mount() {
  useAppStore.setState({ projectPath: '/p', projectName: 'proj', fileTree: ROOT });
  return render(
    <TooltipProvider>
      <ActivityBar />
      <Toaster />
    </TooltipProvider>,
  );
}

const row = (name: string) =>
  screen.getByText(name, { selector: '[data-testid="file-entry"] span' }).closest('button')!;

describe('activity bar', () => {
  it('opens on a tab, switches, closes on the open tab and keeps the tab while closed', async () => {
    mount();
    const s = () => useAppStore.getState();
    await userEvent.click(screen.getByRole('button', { name: 'Project' }));
    expect([s().sidebarOpen, s().sidebarTab]).toEqual([true, 'project']);
    await userEvent.click(screen.getByRole('button', { name: 'Files' }));
    expect([s().sidebarOpen, s().sidebarTab]).toEqual([true, 'files']);
    expect(screen.getByTestId('side-panel-header')).toHaveTextContent('proj');
    await userEvent.click(screen.getByRole('button', { name: 'Files' }));
    expect([s().sidebarOpen, s().sidebarTab]).toEqual([false, 'files']);
    await userEvent.click(screen.getByRole('button', { name: 'Settings' }));
    expect([s().settingsOpen, s().sidebarOpen]).toEqual([true, false]);
    await userEvent.click(screen.getByRole('button', { name: 'Source Control' }));
    expect(screen.getByTestId('side-panel-header')).toHaveTextContent('Source Control');
    expect(screen.getByTestId('side-body-git')).toBeInTheDocument();
  });

  it('keeps the keyboard out of the panel while it is closed and drawn at no width', async () => {
    mount();
    const panel = screen.getByTestId('side-panel');
    const s = () => useAppStore.getState();
    for (const open of [false, true, false]) {
      if (s().sidebarOpen !== open) await userEvent.click(screen.getByRole('button', { name: 'Files' }));
      expect(s().sidebarOpen).toBe(open);
      expect(panel.hasAttribute('inert')).toBe(!open);
    }
  });
});

describe('file tree', () => {
  it('shows loading until the root is listed, then an empty folder says so without a spinner', () => {
    useAppStore.getState().clearFileTree();
    useAppStore.setState({ projectPath: '/p', projectName: 'proj', sidebarOpen: true, sidebarTab: 'files' });
    render(
      <TooltipProvider>
        <ActivityBar />
      </TooltipProvider>,
    );
    expect(screen.getByTestId('file-list')).toHaveTextContent('Loading...');
    act(() => useAppStore.getState().setFileTree([]));
    expect(screen.getByTestId('file-list')).toHaveTextContent('This folder is empty');
    expect(screen.getByTestId('file-list').querySelector('svg, [class*="animate"]')).toBeNull();
  });

  it('lists a folder once, indents by depth, and a failing folder toasts once and stays open and empty', async () => {
    fakeHost.on('read_dir', (args) => {
      if (args?.path === '/p/locked') throw 'Permission denied: /p/locked';
      if (args?.path === '/p/src') return [{ name: 'lib', path: '/p/src/lib', isDir: true }];
      return [{ name: 'a.ts', path: '/p/src/lib/a.ts', isDir: false }];
    });
    mount();
    await userEvent.click(row('src'));
    await userEvent.click(row('lib'));
    await waitFor(() => expect(row('a.ts')).toBeInTheDocument());
    expect([row('src'), row('lib'), row('a.ts')].map((el) => el.style.paddingLeft)).toEqual(['12px', '26px', '40px']);
    await userEvent.click(row('src'));
    await userEvent.click(row('src'));
    expect(fakeHost.callsTo('read_dir').map((c) => c.args?.path)).toEqual(['/p/src', '/p/src/lib']);
    expect(row('src')).toHaveAttribute('aria-expanded', 'true');

    await userEvent.click(row('locked'));
    expect(await screen.findByText('Failed to read directory')).toBeInTheDocument();
    await userEvent.click(row('locked'));
    await userEvent.click(row('locked'));
    expect(fakeHost.callsTo('read_dir').filter((c) => c.args?.path === '/p/locked')).toHaveLength(1);
    expect(screen.getAllByText('Failed to read directory')).toHaveLength(1);
    expect(row('locked')).toHaveAttribute('aria-expanded', 'true');
  });

  it('opens a clicked file in the editor and reloads open folders on a change', async () => {
    let listing = [{ name: 'a.ts', path: '/p/src/a.ts', isDir: false }];
    fakeHost.on('read_dir', () => listing);
    fakeHost.on('read_file', () => 'text');
    mount();
    await userEvent.click(row('src'));
    await userEvent.click(await waitFor(() => row('a.ts')));
    await waitFor(() => expect(useAppStore.getState().openFilePath).toBe('/p/src/a.ts'));
    expect(row('a.ts').className).toContain('bg-white/[0.04]');
    listing = [...listing, { name: 'b.ts', path: '/p/src/b.ts', isDir: false }];
    act(() => fakeHost.emit('fs-changed', '/p'));
    await waitFor(() => expect(row('b.ts')).toBeInTheDocument());
    expect(row('src')).toHaveAttribute('aria-expanded', 'true');
  });
});

describe('file tree window and menu', () => {
  const many = (n: number) =>
    Array.from({ length: n }, (_, i) => ({ name: `f${i}.ts`, path: `/p/src/f${i}.ts`, isDir: false }));
  const drawn = () => screen.getAllByTestId('file-entry').map((el) => el.textContent);

  it('draws only the rows in view of a long folder and follows the scroll', async () => {
    fakeHost.on('read_dir', () => many(2000));
    mount();
    await userEvent.click(row('src'));
    await waitFor(() => expect(row('f0.ts')).toBeInTheDocument());
    const list = screen.getByTestId('file-list').firstElementChild as HTMLElement;
    // every row keeps its place in the scrolled height
    expect(list.style.height).toBe(`${(3 + 2000) * 26}px`);
    expect(drawn().length).toBeLessThan(100);
    const viewport = screen.getByTestId('file-list').closest('[data-slot="scroll-area-viewport"]') as HTMLElement;
    viewport.scrollTop = 1500 * 26;
    fireEvent.scroll(viewport);
    await waitFor(() => expect(drawn()).toContain('f1500.ts'));
    expect(drawn()).not.toContain('f0.ts');
    expect(drawn().length).toBeLessThan(100);
    expect(list.style.paddingTop).toBe(`${Number(/^f(\d+)/.exec(drawn()[0]!)![1]) * 26 + 26}px`);
  });

  it('one menu for every row: copies the right-clicked entry, opens its folder, none on empty space', async () => {
    const user = userEvent.setup();
    fakeHost.on('read_dir', () => many(40));
    mount();
    const listeners = () => keydownListeners;
    let keydownListeners = 0;
    const add = document.addEventListener.bind(document);
    document.addEventListener = ((
      type: string,
      ...rest: [EventListenerOrEventListenerObject, AddEventListenerOptions?]
    ) => {
      if (type === 'keydown') keydownListeners += 1;
      return add(type, ...rest);
    }) as typeof document.addEventListener;
    try {
      await user.click(row('src'));
      await waitFor(() => expect(row('f39.ts')).toBeInTheDocument());
      // no document listener per row
      expect(listeners()).toBeLessThan(5);
    } finally {
      document.addEventListener = add;
    }

    fireEvent.contextMenu(row('f7.ts'));
    expect(await screen.findByRole('menuitem', { name: 'Copy path' })).toBeInTheDocument();
    expect(screen.queryByRole('menuitem', { name: 'Open folder' })).toBeNull();
    await user.click(screen.getByRole('menuitem', { name: 'Copy path' }));
    await waitFor(async () => expect(await navigator.clipboard.readText()).toBe('/p/src/f7.ts'));

    fireEvent.contextMenu(row('src'));
    await user.click(await screen.findByRole('menuitem', { name: 'Open folder' }));
    await waitFor(() => expect(row('src')).toHaveAttribute('aria-expanded', 'false'));
    expect(screen.queryByText('f7.ts')).toBeNull();

    fireEvent.contextMenu(screen.getByTestId('file-list'));
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('a closed folder keeps its open subfolders, and a folder gone from its listing forgets its state', async () => {
    let src = [{ name: 'lib', path: '/p/src/lib', isDir: true }];
    fakeHost.on('read_dir', (args) =>
      args?.path === '/p/src' ? src : [{ name: 'a.ts', path: '/p/src/lib/a.ts', isDir: false }],
    );
    mount();
    await userEvent.click(row('src'));
    await userEvent.click(await waitFor(() => row('lib')));
    await waitFor(() => expect(row('a.ts')).toBeInTheDocument());
    await userEvent.click(row('src'));
    await waitFor(() => expect(row('src')).toHaveAttribute('aria-expanded', 'false'));
    await userEvent.click(row('src'));
    await waitFor(() => expect(row('lib')).toHaveAttribute('aria-expanded', 'true'));
    expect(row('a.ts')).toBeInTheDocument();
    expect(fakeHost.callsTo('read_dir')).toHaveLength(2);

    src = [];
    act(() => fakeHost.emit('fs-changed', '/p'));
    await waitFor(() => expect(screen.queryByText('lib')).toBeNull());
    // The state goes in an effect after that drawing; the folder comes back after it.
    await act(async () => {});
    src = [{ name: 'lib', path: '/p/src/lib', isDir: true }];
    act(() => fakeHost.emit('fs-changed', '/p'));
    await waitFor(() => expect(row('lib')).toHaveAttribute('aria-expanded', 'false'));
    expect(screen.queryByText('a.ts')).toBeNull();
  });
});

describe('project overview', () => {
  it('shows branch, arrows, eight changes and the surplus, counts and bars', async () => {
    const changed = [
      'modified',
      'added',
      'deleted',
      'untracked',
      'renamed',
      'copied',
      'other',
      'modified',
      'added',
    ].map((kind, i) => ({ file: `f${i}.ts`, status: ' M', kind }));
    fakeHost.on('get_git_info', () => ({
      isGit: true,
      branch: 'main',
      commitHash: 'abc1234',
      commitMessage: 'first',
      changedFiles: changed,
      changedCount: 9,
      ahead: 2,
      behind: 0,
    }));
    fakeHost.on('get_project_stats', () => ({
      totalFiles: 12,
      totalDirs: 3,
      totalSizeBytes: 1536,
      extensions: [
        { ext: 'ts', count: 40 },
        { ext: 'md', count: 2 },
      ],
      stack: ['TypeScript'],
    }));
    fakeHost.on('read_dir', () => ROOT);
    withWorkspaceListeners();
    mount();
    await userEvent.click(screen.getByRole('button', { name: 'Project' }));
    const overview = await screen.findByTestId('project-overview');
    await waitFor(() => expect(within(overview).getByTestId('overview-branch')).toHaveTextContent('main'));
    expect(within(overview).getByTestId('git-ahead')).toHaveTextContent('2');
    expect(within(overview).queryByTestId('git-behind')).toBeNull();
    expect(within(overview).getAllByTestId('overview-changed-file')).toHaveLength(8);
    expect(within(overview).getByTestId('overview-more')).toHaveTextContent('+1 more…');
    expect(within(overview).getByTestId('overview-counts')).toHaveTextContent('12 files3 folders1.5 KB');
    const fills = within(overview).getAllByTestId('overview-bar-fill');
    expect(fills.map((f) => f.style.width)).toEqual(['100%', '8%']);
    expect(fakeHost.callsTo('get_project_stats')).toHaveLength(1);
    // An edit in the working tree ("fs-changed" alone) and git's own writes both re-read the summary.
    act(() => fakeHost.emit('fs-changed', '/p'));
    await waitFor(() => expect(fakeHost.callsTo('get_git_info')).toHaveLength(2));
    act(() => fakeHost.emit('git-changed', '/p'));
    await waitFor(() => expect(fakeHost.callsTo('get_git_info')).toHaveLength(3));
    expect(fakeHost.callsTo('get_project_stats')).toHaveLength(1);
  });

  it('puts each count before the noun form of the active locale', async () => {
    fakeHost.on('get_git_info', () => ({ isGit: false }));
    fakeHost.on('get_project_stats', () => ({
      totalFiles: 1,
      totalDirs: 22,
      totalSizeBytes: 10,
      extensions: [],
      stack: [],
    }));
    await setLocale('ru');
    try {
      mount();
      await userEvent.click(screen.getByRole('button', { name: t('projectInfo') }));
      const overview = await screen.findByTestId('project-overview');
      await waitFor(() => expect(within(overview).getByTestId('overview-counts')).toHaveTextContent('1 файл22 папки'));
    } finally {
      await setLocale('en');
    }
  });

  it.each([
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1_048_575, '1024.0 KB'],
    [1_048_576, '1.0 MB'],
  ])('size %i reads %s', (n, text) => expect(formatBytes(n)).toBe(text));

  it('bars, colours and indents', () => {
    expect([barWidth(40, 40), barWidth(2, 40), barWidth(20, 40)]).toEqual([100, 8, 50]);
    expect([
      extensionColor('tsx'),
      extensionColor('lock'),
      extensionColor('zig'),
      extensionColor('constructor'),
    ]).toEqual(['#3178c6', '#303036', '#6e6e76', '#6e6e76']);
    expect([0, 1, 2].map(treeIndent)).toEqual([12, 26, 40]);
  });
});
