import type { GitInfo } from '@/shared/lib/types';

/** What the panel draws for a summary, tested in this order. */
export type GitView = 'not-repo' | 'clean' | 'changes';

export function gitView(info: GitInfo | null): GitView {
  if (!info || !info.isGit) return 'not-repo';
  if ((info.stagedCount ?? 0) + (info.unstagedCount ?? 0) === 0) return 'clean';
  return 'changes';
}

/** Whether a commit can start: a non-blank message, something staged, none running. */
export function canCommit(message: string, stagedCount: number, committing: boolean): boolean {
  return message.trim() !== '' && stagedCount > 0 && !committing;
}

/** The row's name (after the last "/") and folder (before it, or none). */
export function splitFilePath(file: string): { name: string; folder: string | null } {
  const cut = file.lastIndexOf('/');
  if (cut < 0) return { name: file, folder: null };
  return { name: file.slice(cut + 1), folder: file.slice(0, cut) };
}
