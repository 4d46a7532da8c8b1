import type { FileEntry } from '@/shared/lib/types';
import type { SliceCreator } from '@/store/types';

export type SidebarTab = 'files' | 'project' | 'activity' | 'git' | 'ssh';

export interface SidePanelSlice {
  /** root entries of the open project; deeper levels live in the tree nodes */
  fileTree: FileEntry[];
  sidebarOpen: boolean;
  /** kept while the panel is closed */
  sidebarTab: SidebarTab;
  setFileTree: (entries: FileEntry[]) => void;
  setSidebarOpen: (open: boolean) => void;
  toggleSidebar: () => void;
  setSidebarTab: (tab: SidebarTab) => void;
}

export const createSidePanelSlice: SliceCreator<SidePanelSlice> = (set) => ({
  fileTree: [],
  sidebarOpen: false,
  sidebarTab: 'files',
  setFileTree: (entries) => set({ fileTree: entries }),
  setSidebarOpen: (open) => set({ sidebarOpen: open }),
  toggleSidebar: () => set((s) => ({ sidebarOpen: !s.sidebarOpen })),
  setSidebarTab: (tab) => set({ sidebarTab: tab }),
});
