import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { fakeHost } from '@/test/fakeHost';
import { useAppStore } from '@/store';
import { PageRoot } from '../PageRoot';

// The workspace in a window of `width` pixels, a project open with its preview.
function workspaceHost() {
  const settings: Record<string, string> = { onboardingComplete: 'true', lastProjectPath: '/home/u/app' };
  fakeHost.on('db_get_setting', (args) => settings[String(args?.key)] ?? null);
  fakeHost.on('db_get_all_settings', () => settings);
  fakeHost.on('detect_cli_tools', () => []);
  fakeHost.on('read_dir', () => [{ name: 'README.md', path: '/home/u/app/README.md', isDir: false }]);
  fakeHost.on('get_git_info', () => ({ isGit: true, branch: 'main', changedFiles: [] }));
  fakeHost.on('db_get_or_create_project', (args) => ({ id: 'p1', name: 'app', path: args?.path, default_cli: null }));
  fakeHost.on('db_list_launch_configs', () => [{ id: 'lc' }]);
  fakeHost.on('db_list_sessions', () => []);
  fakeHost.on('spawn_terminal', () => 'term-0');
}

const widthBefore = window.innerWidth;
function windowWidth(width: number) {
  Object.defineProperty(window, 'innerWidth', { configurable: true, value: width });
}
afterEach(() => windowWidth(widthBefore));

beforeAll(async () => {
  await Promise.all([import('../ProjectLayout'), import('@/features/terminal/lazy')]);
}, 120000);

const pressed = (name: string) =>
  within(screen.getByTestId('title-bar-right')).getByRole('button', { name }).getAttribute('aria-pressed');

describe('areas folded for want of room', { timeout: 20000 }, () => {
  it('are not shown pressed in the title bar, and their button brings them back instead of closing them', async () => {
    // Room for the work column and one of preview and mentor.
    windowWidth(1000);
    workspaceHost();
    act(() => useAppStore.setState({ previewOpen: true, mentorOpen: false }));
    render(<PageRoot />);
    await screen.findByTestId('project-row');
    await waitFor(() => expect(screen.queryByTestId('preview-column')).not.toBeNull());
    expect(pressed('Preview')).toBe('true');

    // Mentor, opened last, is drawn; the preview folds, still open in the store.
    await userEvent.click(within(screen.getByTestId('title-bar-right')).getByRole('button', { name: 'Mentor' }));
    await waitFor(() => expect(screen.queryByTestId('mentor-column')).not.toBeNull());
    expect(screen.queryByTestId('preview-column')).toBeNull();
    expect(useAppStore.getState().previewOpen).toBe(true);
    expect(pressed('Preview')).toBe('false');
    expect(pressed('Mentor')).toBe('true');
    expect(JSON.parse(screen.getByTestId('project-row').dataset.layout ?? '{}').folded).toEqual(['preview']);

    // Its button brings it back, the mentor giving way; nothing is closed.
    await userEvent.click(within(screen.getByTestId('title-bar-right')).getByRole('button', { name: 'Preview' }));
    await waitFor(() => expect(screen.queryByTestId('preview-column')).not.toBeNull());
    expect(screen.queryByTestId('mentor-column')).toBeNull();
    expect(useAppStore.getState()).toMatchObject({ previewOpen: true, mentorOpen: true });
    expect(pressed('Preview')).toBe('true');
    expect(pressed('Mentor')).toBe('false');

    // A press on a drawn area's button closes it as before; the folded one comes back by itself.
    await userEvent.click(within(screen.getByTestId('title-bar-right')).getByRole('button', { name: 'Preview' }));
    await waitFor(() => expect(screen.queryByTestId('mentor-column')).not.toBeNull());
    expect(useAppStore.getState().previewOpen).toBe(false);
    expect(pressed('Mentor')).toBe('true');
  });

  it('a folded side panel comes back from its tab button, on the tab pressed', async () => {
    windowWidth(1000);
    workspaceHost();
    act(() => useAppStore.setState({ previewOpen: true, mentorOpen: false, sidebarOpen: false }));
    render(<PageRoot />);
    await waitFor(() => expect(screen.queryByTestId('preview-column')).not.toBeNull());
    const tab = (name: string) => screen.getByRole('button', { name, pressed: undefined });

    await userEvent.click(tab('Files'));
    await waitFor(() => expect(screen.queryByTestId('preview-column')).toBeNull());
    expect(screen.getByTestId('side-panel')).toHaveAttribute('data-open', 'true');

    await userEvent.click(within(screen.getByTestId('title-bar-right')).getByRole('button', { name: 'Preview' }));
    await waitFor(() => expect(screen.getByTestId('side-panel')).toHaveAttribute('data-open', 'false'));
    expect(useAppStore.getState().sidebarOpen).toBe(true);
    expect(tab('Files')).toHaveAttribute('aria-pressed', 'false');

    await userEvent.click(tab('Source Control'));
    await waitFor(() => expect(screen.getByTestId('side-panel')).toHaveAttribute('data-open', 'true'));
    expect(useAppStore.getState()).toMatchObject({ sidebarOpen: true, sidebarTab: 'git', previewOpen: true });
    expect(tab('Source Control')).toHaveAttribute('aria-pressed', 'true');
    expect(screen.queryByTestId('preview-column')).toBeNull();
  });
});
