import type { FileEntry } from '@/shared/lib/types';
import type { SliceCreator } from '@/store/types';

export type SidebarTab = 'files' | 'project' | 'activity' | 'git' | 'ssh';

export interface SidePanelSlice {
  /** root entries of the open project; deeper levels live in the tree nodes */
  fileTree: FileEntry[];
  /** the open project's root has been listed (an empty folder lists as no entries) */
  fileTreeListed: boolean;
  sidebarOpen: boolean;
  /** kept while the panel is closed */
  sidebarTab: SidebarTab;
  setFileTree: (entries: FileEntry[]) => void;
  clearFileTree: () => void;
  setSidebarOpen: (open: boolean) => void;
  toggleSidebar: () => void;
  setSidebarTab: (tab: SidebarTab) => void;
}

export const createSidePanelSlice: SliceCreator<SidePanelSlice> = (set) => ({
  fileTree: [],
  fileTreeListed: false,
  sidebarOpen: false,
  sidebarTab: 'files',
  setFileTree: (entries) => set({ fileTree: entries, fileTreeListed: true }),
  clearFileTree: () => set({ fileTree: [], fileTreeListed: false }),
  setSidebarOpen: (open) => set({ sidebarOpen: open }),
  toggleSidebar: () => set((s) => ({ sidebarOpen: !s.sidebarOpen })),
  setSidebarTab: (tab) => set({ sidebarTab: tab }),
});
