import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Toaster, toast } from 'sonner';
import { TooltipProvider } from '@/components/ui/tooltip';
import { fakeHost } from '@/test/fakeHost';
import { withWorkspaceListeners } from '@/test/workspaceEvents';
import { useAppStore } from '@/store';
import type { GitInfo } from '@/shared/lib/types';
import { GitPanel } from './GitPanel';

const PROJECT = '/home/u/app';

beforeAll(() => {
  // The tooltip measures itself; the test document has no layout.
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
});

function summary(staged: [string, string][], unstaged: [string, string][]): GitInfo {
  return {
    isGit: true,
    branch: 'main',
    stagedFiles: staged.map(([file, kind]) => ({ file, kind })),
    stagedCount: staged.length,
    unstagedFiles: unstaged.map(([file, kind]) => ({ file, kind })),
    unstagedCount: unstaged.length,
  };
}

function mount(answer: () => GitInfo) {
  useAppStore.setState({ projectPath: PROJECT });
  fakeHost.on('get_git_info', answer);
  withWorkspaceListeners();
  render(
    <TooltipProvider>
      <GitPanel />
      <Toaster />
    </TooltipProvider>,
  );
}

// A toast removes itself on a timer of its own: let every one go while the page is still there,
// so no timer of a test's toasts fires after the file's document is gone.
afterEach(async () => {
  act(() => {
    toast.dismiss();
  });
  await waitFor(() => expect(document.querySelector('[data-sonner-toast]')).toBeNull());
});

const sectionFiles = (action: 'stage' | 'unstage') =>
  within(screen.getByTestId(`git-section-${action}`))
    .queryAllByTestId('git-file')
    .map((row) => row.getAttribute('data-file'));

describe('the git panel', () => {
  it.each([
    ['no summary', null, 'Not a git repository'],
    ['outside a repository', { isGit: false }, 'Not a git repository'],
    ['nothing changed', { isGit: true, stagedCount: 0, unstagedCount: 0 }, 'Clean'],
    ['counts missing', { isGit: true }, 'Clean'],
  ])('%s shows its one line', async (_name, info, text) => {
    mount(() => info as GitInfo);
    await waitFor(() => expect(fakeHost.callsTo('get_git_info')).toHaveLength(1));
    expect(screen.getByTestId('git-panel')).toHaveTextContent(text);
    expect(screen.queryByTestId('git-commit')).toBeNull();
  });

  it('lists staged before changed, only untracked is not clean, and empty sections are left out', async () => {
    let info = summary([], [['new.txt', 'untracked']]);
    mount(() => info);
    await screen.findByTestId('git-commit');
    expect(screen.queryByTestId('git-section-unstage')).toBeNull();
    expect(sectionFiles('stage')).toEqual(['new.txt']);

    info = summary(
      [['src/a.ts', 'modified']],
      [
        ['src/a.ts', 'modified'],
        ['lib/', 'untracked'],
      ],
    );
    act(() => fakeHost.emit('git-changed', null));
    await waitFor(() => expect(screen.queryByTestId('git-section-unstage')).not.toBeNull());
    const sections = [...document.querySelectorAll('[data-testid^="git-section-"]')].map((s) =>
      s.getAttribute('aria-label'),
    );
    expect(sections).toEqual(['Staged Changes', 'Changes']);
    expect(screen.getByText('Staged Changes (1)')).toBeInTheDocument();
    expect(screen.getByText('Changes (2)')).toBeInTheDocument();
    // Both sections hold a file staged and changed again.
    expect(sectionFiles('unstage')).toEqual(['src/a.ts']);
    expect(sectionFiles('stage')).toEqual(['src/a.ts', 'lib/']);
    // An untracked folder: empty name, the folder without its slash.
    const folderRow = within(screen.getByTestId('git-section-stage')).getAllByTestId('git-file')[1];
    expect(folderRow).toHaveTextContent(/^lib$/);
    expect(screen.getByTestId('git-panel').compareDocumentPosition(screen.getByTestId('git-commit-message'))).toBe(
      Node.DOCUMENT_POSITION_FOLLOWING | Node.DOCUMENT_POSITION_CONTAINED_BY,
    );
  });

  it('asks on mount, follows an edit of a working file ("fs-changed" alone) and a new project folder', async () => {
    let info = summary([], []);
    mount(() => info);
    await waitFor(() => expect(fakeHost.callsTo('get_git_info')).toHaveLength(1));
    expect(fakeHost.callsTo('get_git_info')[0].args).toEqual({ path: PROJECT, connectionId: null });
    expect(screen.getByTestId('git-panel')).toHaveTextContent('Clean');

    // An edit writes nothing inside ".git": the watcher reports only "fs-changed".
    info = summary([], [['src/App.tsx', 'modified']]);
    act(() => fakeHost.emit('fs-changed', PROJECT));
    await waitFor(() => expect(sectionFiles('stage')).toEqual(['src/App.tsx']));

    // A new project folder asks again.
    act(() => useAppStore.setState({ projectPath: '/home/u/other' }));
    await waitFor(() => expect(fakeHost.callsTo('get_git_info').at(-1)?.args?.path).toBe('/home/u/other'));
  });

  it('keeps the old summary when a refresh fails', async () => {
    let fail = false;
    mount(() => {
      if (fail) throw 'git error: boom';
      return summary([], [['a.txt', 'modified']]);
    });
    await screen.findByTestId('git-commit');
    fail = true;
    act(() => fakeHost.emit('git-changed', null));
    await waitFor(() => expect(fakeHost.callsTo('get_git_info')).toHaveLength(2));
    expect(sectionFiles('stage')).toEqual(['a.txt']);
    expect(document.querySelector('[data-sonner-toast]')).toBeNull();
  });

  it("stages and unstages one file or all, shows the result at once, and names the failure with git's text", async () => {
    let info = summary([['s.txt', 'added']], [['sub/u.txt', 'modified']]);
    mount(() => info);
    await screen.findByTestId('git-commit');
    const user = userEvent.setup();
    // The panel reads the summary again once git has answered, without waiting for the watcher.
    fakeHost.on('git_stage', () => {
      info = summary(
        [
          ['s.txt', 'added'],
          ['sub/u.txt', 'modified'],
        ],
        [],
      );
      return null;
    });
    await user.click(within(screen.getByTestId('git-section-stage')).getByRole('button', { name: 'stage file' }));
    await waitFor(() => expect(sectionFiles('unstage')).toEqual(['s.txt', 'sub/u.txt']));
    expect(screen.queryByTestId('git-section-stage')).toBeNull();
    fakeHost.on('git_unstage', () => {
      info = summary([['sub/u.txt', 'modified']], [['s.txt', 'untracked']]);
      return null;
    });
    await user.click(
      within(screen.getByTestId('git-section-unstage')).getAllByRole('button', { name: 'unstage file' })[0],
    );
    await waitFor(() => expect(sectionFiles('stage')).toEqual(['s.txt']));
    await user.click(screen.getByRole('button', { name: 'Stage All' }));
    await user.click(screen.getByRole('button', { name: 'Unstage All' }));
    expect(fakeHost.calls.filter((c) => c.cmd.startsWith('git_')).map((c) => [c.cmd, c.args])).toEqual([
      ['git_stage', { path: PROJECT, files: ['sub/u.txt'], connectionId: null }],
      ['git_unstage', { path: PROJECT, files: ['s.txt'], connectionId: null }],
      ['git_stage_all', { path: PROJECT, connectionId: null }],
      ['git_unstage_all', { path: PROJECT, connectionId: null }],
    ]);
    // Neither the actions nor the all-button collapse a section.
    expect(sectionFiles('stage')).toEqual(['s.txt']);

    fakeHost.on('git_stage', () => {
      throw "git error: fatal: pathspec 'sub/u.txt' did not match any files";
    });
    fakeHost.on('git_unstage_all', () => {
      throw 'git error: index.lock exists';
    });
    await user.click(within(screen.getByTestId('git-section-stage')).getByRole('button', { name: 'stage file' }));
    const staged = await screen.findByText('Failed to stage');
    expect(staged.closest('[data-sonner-toast]')).toHaveTextContent("pathspec 'sub/u.txt' did not match any files");
    await user.click(screen.getByRole('button', { name: 'Unstage All' }));
    expect((await screen.findByText('Failed to unstage')).closest('[data-sonner-toast]')).toHaveTextContent(
      'index.lock exists',
    );
  });

  it('toggles a section from its header but not from its all-button', async () => {
    mount(() => summary([], [['a.txt', 'modified']]));
    await screen.findByTestId('git-commit');
    const user = userEvent.setup();
    await user.click(screen.getByText('Changes (1)'));
    expect(sectionFiles('stage')).toEqual([]);
    await user.click(screen.getByText('Changes (1)'));
    expect(sectionFiles('stage')).toEqual(['a.txt']);
    screen.getByRole('button', { name: 'Stage All' }).focus();
    await user.keyboard('{Enter}');
    expect(sectionFiles('stage')).toEqual(['a.txt']);
    expect(fakeHost.callsTo('git_stage_all')).toHaveLength(1);
  });

  it('commits the trimmed message with Ctrl+Enter or the button, only when possible', async () => {
    let info = summary([], [['a.txt', 'modified']]);
    mount(() => info);
    const user = userEvent.setup();
    let box = await screen.findByTestId('git-commit-message');
    let button = screen.getByTestId('git-commit');

    // Nothing staged: the keys are left to the text field.
    await user.type(box, 'first');
    expect(button).toBeDisabled();
    await user.keyboard('{Control>}{Enter}{/Control}');
    expect(fakeHost.callsTo('git_commit')).toHaveLength(0);

    info = summary([['a.txt', 'modified']], []);
    act(() => fakeHost.emit('git-changed', null));
    await waitFor(() => expect(sectionFiles('unstage')).toEqual(['a.txt']));
    await user.clear(box);
    await user.type(box, '   {Enter}  ');
    expect(button).toBeDisabled();
    await user.keyboard('{Control>}{Enter}{/Control}');
    expect(fakeHost.callsTo('git_commit')).toHaveLength(0);

    // Plain Enter is a line break; Ctrl+Enter commits once, with the text trimmed.
    let finish: (v: unknown) => void = () => {};
    fakeHost.on('git_commit', () => new Promise((resolve) => (finish = resolve)));
    await user.clear(box);
    await user.type(box, '  Fix the login{Enter}body line  ');
    expect(button).toBeEnabled();
    await user.keyboard('{Control>}{Enter}{/Control}');
    expect(fakeHost.callsTo('git_commit').map((c) => c.args)).toEqual([
      { path: PROJECT, message: 'Fix the login\nbody line', connectionId: null },
    ]);
    expect(button).toHaveTextContent('Committing…');
    expect(button).toBeDisabled();
    await user.keyboard('{Meta>}{Enter}{/Meta}');
    await user.click(button);
    expect(fakeHost.callsTo('git_commit')).toHaveLength(1);
    info = summary([], []);
    await act(async () => finish({ hash: 'abc1234', message: 'Fix the login\nbody line' }));
    const committed = (await screen.findByText('Committed')).closest('[data-sonner-toast]');
    expect(committed).toHaveTextContent('abc1234');
    expect(box).toHaveValue('');
    expect(button).toHaveTextContent('Commit');
    // The lists follow the commit at once, not only when the watcher reports it.
    await waitFor(() => expect(screen.getByTestId('git-panel')).toHaveTextContent('Clean'));
    info = summary([['a.txt', 'modified']], []);
    act(() => fakeHost.emit('git-changed', PROJECT));
    await waitFor(() => expect(sectionFiles('unstage')).toEqual(['a.txt']));

    // A failed commit keeps the message; the button works too. (The clean panel had no commit box.)
    box = screen.getByTestId('git-commit-message');
    button = screen.getByTestId('git-commit');
    fakeHost.on('git_commit', () => {
      throw 'git error: Committing is not possible because you have unmerged files.';
    });
    await user.type(box, 'merge');
    await user.click(button);
    const failed = (await screen.findByText('Failed to commit')).closest('[data-sonner-toast]');
    expect(failed).toHaveTextContent('unmerged files');
    expect(box).toHaveValue('merge');
    expect(useAppStore.getState().isCommitting).toBe(false);
  });
});
