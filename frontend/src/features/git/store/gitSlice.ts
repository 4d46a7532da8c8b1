import type { GitInfo } from '@/shared/lib/types';
import type { SliceCreator } from '@/store/types';

export interface GitSlice {
  gitInfo: GitInfo | null;
  setGitInfo: (info: GitInfo | null) => void;
}

export const createGitSlice: SliceCreator<GitSlice> = (set) => ({
  gitInfo: null,
  setGitInfo: (info) => set({ gitInfo: info }),
});
