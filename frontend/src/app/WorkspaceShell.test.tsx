import { beforeAll, describe, expect, it, vi } from 'vitest';
import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { fakeHost } from '@/test/fakeHost';
import { useAppStore } from '@/store';
import { PageRoot } from './PageRoot';

function projectHost(stored: Record<string, string> = {}) {
  // Past the first-run wizard, which has its own test.
  const settings: Record<string, string> = { onboardingComplete: 'true', ...stored };
  fakeHost.on('db_get_setting', (args) => settings[String(args?.key)] ?? null);
  fakeHost.on('db_get_all_settings', () => settings);
  fakeHost.on('detect_cli_tools', () => [
    { bin: 'claude', name: 'Claude Code', provider: 'anthropic', version: '2.1.0', installed: true },
    { bin: 'codex', name: 'Codex CLI', provider: 'openai', version: '', installed: false },
  ]);
  fakeHost.on('read_dir', (args) => {
    if (args?.path !== '/home/u/app') throw `Not found: Not a directory: ${args?.path}`;
    return [
      { name: 'src', path: '/home/u/app/src', isDir: true },
      { name: 'README.md', path: '/home/u/app/README.md', isDir: false },
    ];
  });
  fakeHost.on('get_git_info', () => ({
    isGit: true,
    branch: 'feature/login',
    commitHash: 'abc1234',
    changedFiles: [],
  }));
  fakeHost.on('db_get_or_create_project', (args) => ({ id: 'p1', name: 'app', path: args?.path, default_cli: null }));
  fakeHost.on('db_list_launch_configs', () => [{ id: 'lc' }]);
  fakeHost.on('db_list_sessions', () => []);
  fakeHost.on('spawn_terminal', () => 'term-0');
}

async function expectWorkspace() {
  expect(await screen.findByTestId('terminal-tab')).toHaveTextContent('Terminal');
  expect(screen.getByTestId('project-switcher')).toHaveTextContent('app');
  const files = within(screen.getByTestId('file-list'));
  expect(files.getByText('src')).toBeInTheDocument();
  expect(files.getByText('README.md')).toBeInTheDocument();
  await waitFor(() => expect(screen.getByTestId('git-branch')).toHaveTextContent('feature/login'));
}

// The workspace's chunks are loaded by dynamic import as a project opens; loaded once here, so
// their first transform is not counted against the first test's time.
beforeAll(async () => {
  await Promise.all([import('./ProjectLayout'), import('@/features/terminal/lazy'), import('@/features/onboarding')]);
}, 120000);

describe('the workspace shell', { timeout: 20000 }, () => {
  it('shows the start screen, and "Open project" opens the chosen folder', async () => {
    projectHost();
    fakeHost.on('plugin:dialog|open', () => '/home/u/app');
    fakeHost.on('plugin:path|resolve_directory', () => '/home/u');
    render(<PageRoot />);
    const start = await screen.findByTestId('start-screen');
    await waitFor(() => expect(within(start).getByText('Claude Code')).toBeInTheDocument());
    expect(within(start).getByText('2.1.0')).toBeInTheDocument();
    expect(within(start).queryByText('Recent')).toBeNull();
    expect(within(start).getByRole('button', { name: /New project/ })).toBeDisabled();

    await userEvent.click(within(start).getByRole('button', { name: /Open project/ }));
    expect(fakeHost.callsTo('plugin:dialog|open')[0].args).toEqual({
      options: { directory: true, multiple: false, title: 'Select project folder', defaultPath: '/home/u' },
    });
    await expectWorkspace();
    expect(screen.queryByTestId('start-screen')).toBeNull();
  });

  it('reopens the stored last project at start', async () => {
    projectHost({ lastProjectPath: '/home/u/app' });
    render(<PageRoot />);
    await expectWorkspace();
  });

  it('a stored last project that is not a folder leaves the start screen and writes nothing', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    projectHost({ lastProjectPath: '/home/u/notes.txt' });
    render(<PageRoot />);
    expect(await screen.findByTestId('start-screen')).toBeInTheDocument();
    await waitFor(() => expect(fakeHost.callsTo('read_dir')).toHaveLength(1));
    expect(await screen.findByText('Cannot open project')).toBeInTheDocument();
    expect(fakeHost.settingWrites()).toEqual([]);
    expect(fakeHost.callsTo('db_get_or_create_project')).toHaveLength(0);
  });

  it('the switcher lists recent projects, marks the open one and closes the project', async () => {
    projectHost({ lastProjectPath: '/home/u/app' });
    render(<PageRoot />);
    await expectWorkspace();
    await userEvent.click(screen.getByTestId('project-switcher'));
    const popover = await screen.findByRole('dialog');
    expect(within(popover).getByText('Recent')).toBeInTheDocument();
    expect(within(popover).getByTestId('current-project-dot')).toBeInTheDocument();
    await userEvent.click(within(popover).getByText('Close project'));
    expect(await screen.findByTestId('start-screen')).toBeInTheDocument();
    expect(screen.getByTestId('project-switcher')).toHaveTextContent('Select project');
    expect(useAppStore.getState().tabs).toEqual([]);
  });

  it('the title bar puts the project switcher before the mode switcher and the update badge on the right', async () => {
    projectHost({ lastProjectPath: '/home/u/app' });
    render(<PageRoot />);
    await expectWorkspace();
    act(() =>
      useAppStore.setState({ updateAvailable: { version: '9.9.9', currentVersion: '0.5.7', body: null, date: null } }),
    );
    const middle = screen.getByTestId('title-bar-middle');
    const inMiddle = [within(middle).getByTestId('project-switcher'), within(middle).getByTestId('mode-switcher')];
    expect(inMiddle[0].compareDocumentPosition(inMiddle[1]) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    const right = screen.getByTestId('title-bar-right');
    const badge = await within(right).findByTestId('update-badge');
    expect(
      badge.compareDocumentPosition(within(right).getByRole('button', { name: 'Mentor' })) &
        Node.DOCUMENT_POSITION_FOLLOWING,
    ).toBeTruthy();
  });

  it('each area sits behind its own boundary: a failing panel leaves the others working', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    projectHost({ lastProjectPath: '/home/u/app' });
    render(<PageRoot />);
    await expectWorkspace();
    // A file tree entry the explorer cannot draw.
    useAppStore.setState({ fileTree: [undefined as never] });
    expect(await screen.findByText('File tree error')).toBeInTheDocument();
    expect(screen.getByTestId('terminal-tab')).toBeInTheDocument();
  });
});
