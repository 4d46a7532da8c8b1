import { describe, expect, it } from 'vitest';
import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { fakeHost } from '@/test/fakeHost';
import { withWorkspaceListeners } from '@/test/workspaceEvents';
import { useAppStore } from '@/store';
import type { GitInfo } from '@/shared/lib/types';
import { ActivityPanel } from './ActivityPanel';

const PROJECT = '/home/u/app';

function changed(...files: string[]): GitInfo {
  return { isGit: true, changedFiles: files.map((file) => ({ file, status: '??', kind: 'untracked' })) };
}

function mount(answer: () => GitInfo, sessionStartFiles: string[] = []) {
  useAppStore.setState({ projectPath: PROJECT, sessionStartFiles });
  fakeHost.on('get_git_info', answer);
  withWorkspaceListeners();
  render(<ActivityPanel />);
}

const listedFiles = () => screen.queryAllByTestId('activity-file').map((row) => row.textContent);

describe('the activity panel', () => {
  it('says there is nothing yet, then lists files created after opening on each refresh', async () => {
    let info = changed('old.txt');
    mount(() => info, ['old.txt']);
    await waitFor(() => expect(fakeHost.callsTo('get_git_info')).toHaveLength(1));
    expect(fakeHost.callsTo('get_git_info')[0].args).toEqual({ path: PROJECT, connectionId: null });
    expect(screen.getByTestId('activity-panel')).toHaveTextContent('No activity yet');

    info = changed('old.txt', 'new.txt');
    // A file made in the working tree raises only "fs-changed".
    act(() => fakeHost.emit('fs-changed', PROJECT));
    await waitFor(() => expect(listedFiles()).toEqual(['new.txt']));
    expect(fakeHost.callsTo('get_git_info')).toHaveLength(2);
    expect(screen.getByText('File changed (1)')).toBeInTheDocument();
    expect(screen.queryByText('No activity yet')).toBeNull();

    info = changed('old.txt', 'new.txt', 'third.txt');
    await userEvent.click(screen.getByRole('button', { name: 'refresh activity' }));
    await waitFor(() => expect(listedFiles()).toEqual(['new.txt', 'third.txt']));
    expect(fakeHost.callsTo('get_git_info')).toHaveLength(3);

    info = changed('old.txt', 'new.txt', 'third.txt', 'fourth.txt');
    act(() => fakeHost.emit('git-changed', PROJECT));
    await waitFor(() => expect(listedFiles()).toEqual(['new.txt', 'third.txt', 'fourth.txt']));

    // A new session-start list is a refresh of its own.
    act(() => useAppStore.setState({ sessionStartFiles: ['old.txt', 'new.txt'] }));
    await waitFor(() => expect(listedFiles()).toEqual(['third.txt', 'fourth.txt']));
  });

  it('lists 20 of 25 files with the rest counted', async () => {
    const files = Array.from({ length: 25 }, (_, i) => `f${String(i).padStart(2, '0')}.txt`);
    mount(() => changed(...files));
    await waitFor(() => expect(listedFiles()).toHaveLength(20));
    expect(screen.getByText('File changed (25)')).toBeInTheDocument();
    expect(listedFiles()).toEqual(files.slice(0, 20));
    expect(screen.getByTestId('activity-more')).toHaveTextContent(/^\+5\.\.\.$/);
  });

  it('shows command entries in log order with their ages, also outside a repository or when the summary fails', async () => {
    let fail = false;
    mount(() => {
      if (fail) throw 'Failed to run git';
      return { isGit: false };
    });
    const now = Date.now();
    act(() => {
      useAppStore.getState().addActivity({ type: 'command', label: 'npm run dev' });
      useAppStore.getState().addActivity({ type: 'file_change', label: 'not shown' });
      useAppStore.getState().addActivity({ type: 'command', label: 'claude' });
    });
    // Ages are worked out when the panel draws; put the first entry two minutes back.
    act(() =>
      useAppStore.setState((s) => ({
        activityLog: s.activityLog.map((e, i) => (i === 0 ? { ...e, timestamp: now - 125_000 } : e)),
      })),
    );
    await waitFor(() => expect(fakeHost.callsTo('get_git_info')).toHaveLength(1));
    const rows = screen.getAllByTestId('activity-command');
    expect(rows.map((r) => r.textContent)).toEqual(['npm run dev2m', expect.stringMatching(/^claude\d+s$/)]);
    expect(screen.getByText('Command')).toBeInTheDocument();
    expect(screen.queryByTestId('activity-files')).toBeNull();
    expect(screen.queryByText('No activity yet')).toBeNull();

    fail = true;
    await userEvent.click(screen.getByRole('button', { name: 'refresh activity' }));
    await waitFor(() => expect(fakeHost.callsTo('get_git_info')).toHaveLength(2));
    expect(screen.queryByTestId('activity-files')).toBeNull();
    expect(screen.getAllByTestId('activity-command')).toHaveLength(2);
  });

  it('asks nothing without a project', async () => {
    fakeHost.on('get_git_info', () => changed('x'));
    render(<ActivityPanel />);
    await userEvent.click(screen.getByRole('button', { name: 'refresh activity' }));
    expect(fakeHost.callsTo('get_git_info')).toHaveLength(0);
  });
});
