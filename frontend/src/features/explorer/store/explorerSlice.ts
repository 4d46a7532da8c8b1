import type { FileEntry } from '@/shared/lib/types';
import type { SliceCreator } from '@/store/types';

export interface ExplorerSlice {
  /** root entries of the open project */
  fileTree: FileEntry[];
  sidebarOpen: boolean;
  setFileTree: (entries: FileEntry[]) => void;
  toggleSidebar: () => void;
}

export const createExplorerSlice: SliceCreator<ExplorerSlice> = (set) => ({
  fileTree: [],
  sidebarOpen: false,
  setFileTree: (entries) => set({ fileTree: entries }),
  toggleSidebar: () => set((s) => ({ sidebarOpen: !s.sidebarOpen })),
});
