import type { GitInfo } from '@/shared/lib/types';
import type { SliceCreator } from '@/store/types';

export interface GitSlice {
  gitInfo: GitInfo | null;
  /** kept here so the draft survives closing and reopening the panel */
  commitMessage: string;
  isCommitting: boolean;
  setGitInfo: (info: GitInfo | null) => void;
  setCommitMessage: (message: string) => void;
  setIsCommitting: (committing: boolean) => void;
}

export const createGitSlice: SliceCreator<GitSlice> = (set) => ({
  gitInfo: null,
  commitMessage: '',
  isCommitting: false,
  setGitInfo: (info) => set({ gitInfo: info }),
  setCommitMessage: (message) => set({ commitMessage: message }),
  setIsCommitting: (committing) => set({ isCommitting: committing }),
});
