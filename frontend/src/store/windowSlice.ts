// What this window shows just now, beside the settings: the palette and file search, the two
// split ratios and the update's progress. The ratios are stored with the settings and come back
// when the settings load; the rest starts afresh with each page.
import { persistSetting } from '@/shared/lib/persist';
import type { UpdateInfo } from '@/shared/lib/types';
import type { SliceCreator } from './types';

export interface WindowSlice {
  commandPaletteOpen: boolean;
  fileSearchOpen: boolean;
  splitRatio: number;
  editorSplitRatio: number;
  updateAvailable: UpdateInfo | null;
  toastDismissed: boolean;
  downloading: boolean;
  downloadProgress: number;
  setCommandPaletteOpen: (open: boolean) => void;
  toggleCommandPalette: () => void;
  setFileSearchOpen: (open: boolean) => void;
  toggleFileSearch: () => void;
  setSplitRatio: (ratio: number) => void;
  setEditorSplitRatio: (ratio: number) => void;
  setUpdateAvailable: (info: UpdateInfo | null) => void;
  setToastDismissed: (dismissed: boolean) => void;
  setDownloading: (downloading: boolean) => void;
  setDownloadProgress: (percent: number) => void;
}

export const createWindowSlice: SliceCreator<WindowSlice> = (set) => ({
  commandPaletteOpen: false,
  fileSearchOpen: false,
  splitRatio: 0.5,
  editorSplitRatio: 0.5,
  updateAvailable: null,
  toastDismissed: false,
  downloading: false,
  downloadProgress: 0,

  setCommandPaletteOpen: (open) => set({ commandPaletteOpen: open }),
  toggleCommandPalette: () => set((s) => ({ commandPaletteOpen: !s.commandPaletteOpen })),
  setFileSearchOpen: (open) => set({ fileSearchOpen: open }),
  toggleFileSearch: () => set((s) => ({ fileSearchOpen: !s.fileSearchOpen })),

  setSplitRatio: (ratio) => {
    persistSetting('splitRatio', String(ratio));
    set({ splitRatio: ratio });
  },

  setEditorSplitRatio: (ratio) => {
    persistSetting('editorSplitRatio', String(ratio));
    set({ editorSplitRatio: ratio });
  },

  // A newer update shows its notice again, even after the last one was dismissed.
  setUpdateAvailable: (info) => set({ updateAvailable: info, toastDismissed: false }),
  setToastDismissed: (dismissed) => set({ toastDismissed: dismissed }),
  setDownloading: (downloading) => set({ downloading }),
  setDownloadProgress: (percent) => set({ downloadProgress: percent }),
});
