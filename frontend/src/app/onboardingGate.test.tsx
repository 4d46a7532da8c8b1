import { beforeAll, describe, expect, it } from 'vitest';
import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { fakeHost } from '@/test/fakeHost';
import { PageRoot } from './PageRoot';

function host(settings: Record<string, string>) {
  fakeHost.on('db_get_setting', (args) => settings[String(args?.key)] ?? null);
  fakeHost.on('db_get_all_settings', () => settings);
  fakeHost.on('detect_default_shell', () => '/bin/bash');
  fakeHost.on('read_dir', () => []);
  fakeHost.on('plugin:dialog|open', () => '/home/u/app');
  fakeHost.on('plugin:path|resolve_directory', () => '/home/u');
  fakeHost.on('db_get_or_create_project', (args) => ({ id: 'p1', name: 'app', path: args?.path, default_cli: null }));
  fakeHost.on('db_list_launch_configs', () => [{ id: 'lc' }]);
  fakeHost.on('db_list_sessions', () => []);
  fakeHost.on('spawn_terminal', () => 'term-0');
}

// The workspace's chunks are loaded by dynamic import as a project opens; loaded once here, so
// their first transform is not counted against the first test's time.
beforeAll(async () => {
  await Promise.all([import('./ProjectLayout'), import('@/features/terminal/lazy'), import('@/features/onboarding')]);
}, 120000);

describe('the first-run wizard in the shell', { timeout: 20000 }, () => {
  it('shows until finished; finishing stores the flag and opens the chosen folder', async () => {
    host({});
    render(<PageRoot />);
    await screen.findByTestId('onboarding');
    expect(screen.queryByTestId('start-screen')).toBeNull();
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: /Continue/ }));
    await waitFor(() => expect(screen.getByTestId('onboarding-shell')).toHaveTextContent('/bin/bash'));
    await user.click(screen.getByRole('button', { name: /Continue/ }));
    await user.click(screen.getByTestId('onboarding-choose-folder'));
    await user.click(await screen.findByRole('button', { name: /Get Started/ }));
    expect(fakeHost.settingWrites()).toContainEqual(['onboardingComplete', 'true']);
    expect(await screen.findByTestId('terminal-tab')).toBeInTheDocument();
    expect(screen.queryByTestId('onboarding')).toBeNull();
  });

  it('is not shown once the flag is stored', async () => {
    host({ onboardingComplete: 'true' });
    render(<PageRoot />);
    await screen.findByTestId('start-screen');
    expect(screen.queryByTestId('onboarding')).toBeNull();
  });
});
