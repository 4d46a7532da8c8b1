import { useEffect } from 'react';
import { toast } from 'sonner';
import { t } from '@/shared/i18n';
import { tWithKeys } from '@/shared/lib/shortcutKeys';
import { git } from '@/shared/lib/bridge';
import { messageOf } from '@/shared/lib/errors';
import { cn } from '@/style/cn';
import { useAppStore } from '@/store';
import { canCommit, gitView } from '../lib/gitView';
import { FileList } from './FileList';

/**
 * Source control of the open project. The side panel mounts it while its tab is selected, so
 * mounting is the tab change and reads the summary at once; after that the shared refresh of
 * the summary keeps it current (changes on disk, inside ".git" or out, and the app's own writes).
 */
export function GitPanel() {
  const projectPath = useAppStore((s) => s.projectPath);
  const gitInfo = useAppStore((s) => s.gitInfo);

  useEffect(() => {
    if (projectPath) useAppStore.getState().refreshGitInfo();
  }, [projectPath]);

  const stagedFiles = gitInfo?.stagedFiles ?? [];
  const unstagedFiles = gitInfo?.unstagedFiles ?? [];

  const run = (op: (path: string) => Promise<unknown>, failure: string) => {
    if (!projectPath) return;
    op(projectPath).then(
      // Not left to the watcher: the lists move as soon as git has answered.
      () => useAppStore.getState().refreshGitInfo(),
      (err: unknown) => toast.error(t(failure), { description: messageOf(err) }),
    );
  };

  const view = gitView(gitInfo);
  if (view !== 'changes') {
    return (
      <div data-testid="git-panel" className="flex h-full items-center justify-center text-[11px] text-m-text-tertiary">
        {t(view === 'not-repo' ? 'gitNotRepo' : 'gitNoChanges')}
      </div>
    );
  }

  return (
    <div data-testid="git-panel" className="flex h-full min-h-0 flex-col">
      <div className="shrink-0 space-y-1.5 p-2">
        <CommitBox stagedCount={stagedFiles.length} />
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto pb-2">
        {stagedFiles.length > 0 && (
          <FileList
            title={t('gitStagedChanges')}
            files={stagedFiles}
            action="unstage"
            allActionLabel={t('gitUnstageAll')}
            onFileAction={(file) => run((p) => git.unstage(p, [file]), 'gitUnstageError')}
            onAllAction={() => run((p) => git.unstageAll(p), 'gitUnstageError')}
          />
        )}
        {unstagedFiles.length > 0 && (
          <FileList
            title={t('gitChanges')}
            files={unstagedFiles}
            action="stage"
            allActionLabel={t('gitStageAll')}
            onFileAction={(file) => run((p) => git.stage(p, [file]), 'gitStageError')}
            onAllAction={() => run((p) => git.stageAll(p), 'gitStageError')}
          />
        )}
      </div>
    </div>
  );
}

/**
 * The message box and its button. The message lives in the store but only this part reads it,
 * so a key typed here draws the box and nothing of the file lists.
 */
function CommitBox({ stagedCount }: { stagedCount: number }) {
  const commitMessage = useAppStore((s) => s.commitMessage);
  const isCommitting = useAppStore((s) => s.isCommitting);
  const setCommitMessage = useAppStore((s) => s.setCommitMessage);
  const commitPossible = canCommit(commitMessage, stagedCount, isCommitting);

  const commit = async () => {
    const s = useAppStore.getState();
    const path = s.projectPath;
    const message = s.commitMessage.trim();
    if (!path || !canCommit(message, s.gitInfo?.stagedFiles?.length ?? 0, s.isCommitting)) return;
    s.setIsCommitting(true);
    try {
      const result = await git.commit(path, message);
      toast.success(t('gitCommitted'), { description: result.hash });
      useAppStore.getState().setCommitMessage('');
      useAppStore.getState().refreshGitInfo();
    } catch (err) {
      toast.error(t('gitCommitError'), { description: messageOf(err) });
    } finally {
      useAppStore.getState().setIsCommitting(false);
    }
  };

  return (
    <>
      <textarea
        data-testid="git-commit-message"
        aria-label={tWithKeys('gitCommitPlaceholder', 'commit')}
        rows={2}
        value={commitMessage}
        placeholder={tWithKeys('gitCommitPlaceholder', 'commit')}
        onChange={(e) => setCommitMessage(e.target.value)}
        onKeyDown={(e) => {
          if (e.key !== 'Enter' || !(e.ctrlKey || e.metaKey) || !commitPossible) return;
          e.preventDefault();
          void commit();
        }}
        className="w-full resize-none rounded border border-m-border bg-m-bg-surface px-2 py-1 font-mono text-[11px] text-m-text outline-none placeholder:text-m-text-dim focus:border-m-accent"
      />
      <button
        type="button"
        data-testid="git-commit"
        disabled={!commitPossible}
        onClick={() => void commit()}
        className={cn(
          'h-6 w-full rounded bg-m-accent text-[11px] font-medium text-m-bg-surface',
          !commitPossible && 'opacity-30',
        )}
      >
        {t(isCommitting ? 'gitCommitting' : 'gitCommitAction')}
      </button>
    </>
  );
}
