import { git } from '@/shared/lib/bridge';
import type { GitInfo } from '@/shared/lib/types';
import type { SliceCreator } from '@/store/types';
import { createCoalescedRefresh } from '../lib/coalescedRefresh';

/**
 * The watcher batches its own events already; this only joins the "fs-changed" and "git-changed"
 * of one batch, and the app's own writes that follow each other, into one read.
 */
export const GIT_REFRESH_DELAY_MS = 100;

export interface GitSlice {
  gitInfo: GitInfo | null;
  /** kept here so the draft survives closing and reopening the panel */
  commitMessage: string;
  isCommitting: boolean;
  setGitInfo: (info: GitInfo | null) => void;
  setCommitMessage: (message: string) => void;
  setIsCommitting: (committing: boolean) => void;
  /**
   * Reads the open project's summary into `gitInfo` soon: one read for every request of the
   * moment, whoever asked (a change on disk, inside ".git" or out, or a save).
   */
  scheduleGitRefresh: () => void;
  /** The same read at once: a view that shows the summary was opened, or the app changed the repository. */
  refreshGitInfo: () => void;
}

interface Shared {
  projectPath: string | null;
}

export const createGitSlice: SliceCreator<GitSlice, Shared> = (set, get, store) => {
  const summary = createCoalescedRefresh(async () => {
    const path = get().projectPath;
    if (!path) return;
    try {
      const info = await git.getInfo(path);
      // An answer for a project that was left meanwhile is dropped.
      if (get().projectPath === path) set({ gitInfo: info });
    } catch (err) {
      // The last summary stays; the next change asks again.
      console.error('[GitPanel] failed to read the repository:', err);
    }
  }, GIT_REFRESH_DELAY_MS);
  // A refresh asked for the project that was just left is not wanted for the next one.
  store.subscribe((s, prev) => {
    if (s.projectPath !== prev.projectPath) summary.cancel();
  });

  return {
    gitInfo: null,
    commitMessage: '',
    isCommitting: false,
    setGitInfo: (info) => set({ gitInfo: info }),
    setCommitMessage: (message) => set({ commitMessage: message }),
    setIsCommitting: (committing) => set({ isCommitting: committing }),
    scheduleGitRefresh: summary.schedule,
    refreshGitInfo: summary.now,
  };
};
