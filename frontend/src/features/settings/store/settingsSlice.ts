import { db } from '@/shared/lib/bridge';
import { persistSetting } from '@/shared/lib/persist';
import { DEFAULT_SETTINGS, type AppSettings, type UpdateInfo } from '@/shared/lib/types';
import type { SliceCreator } from '@/store/types';
import { finite, readNumber, readText, settingText } from '../lib/readers';

export interface SettingsSlice {
  settingsOpen: boolean;
  settings: AppSettings;
  commandPaletteOpen: boolean;
  fileSearchOpen: boolean;
  splitRatio: number;
  editorSplitRatio: number;
  onboardingComplete: boolean;
  updateAvailable: UpdateInfo | null;
  toastDismissed: boolean;
  downloading: boolean;
  downloadProgress: number;
  setSettingsOpen: (open: boolean) => void;
  toggleSettings: () => void;
  updateSettings: (patch: Partial<AppSettings>) => void;
  setCommandPaletteOpen: (open: boolean) => void;
  toggleCommandPalette: () => void;
  setFileSearchOpen: (open: boolean) => void;
  toggleFileSearch: () => void;
  setSplitRatio: (ratio: number) => void;
  setEditorSplitRatio: (ratio: number) => void;
  /** `answer`: the settings read already sent (at start-up); without it, one is sent now. */
  loadSettingsFromDB: (answer?: Promise<Record<string, string>>) => Promise<void>;
  setOnboardingComplete: (complete: boolean) => void;
  setUpdateAvailable: (info: UpdateInfo | null) => void;
  setToastDismissed: (dismissed: boolean) => void;
  setDownloading: (downloading: boolean) => void;
  setDownloadProgress: (percent: number) => void;
}

function has(all: Record<string, string>, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(all, key) && typeof all[key] === 'string';
}

/** The settings patch that the stored pairs give; keys that do not fit are skipped. */
export function settingsFromStored(all: Record<string, string>): Partial<AppSettings> {
  const patch: Partial<AppSettings> = {};
  const shell = readText(all.shell);
  if (shell) patch.shell = shell;
  const fontSize = finite(readNumber(all.fontSize));
  if (fontSize) patch.fontSize = fontSize;
  const fontFamily = readText(all.fontFamily);
  if (fontFamily) patch.fontFamily = fontFamily;
  const locale = readText(all.locale);
  if (locale === 'en' || locale === 'ru') patch.locale = locale;
  if (has(all, 'autoOpenPreview')) patch.autoOpenPreview = all.autoOpenPreview !== 'false';
  if (has(all, 'wordWrap')) patch.wordWrap = all.wordWrap === 'true';
  if (has(all, 'showLineNumbers')) patch.showLineNumbers = all.showLineNumbers === 'true';
  const tabSize = finite(readNumber(all.tabSize));
  if (tabSize) patch.tabSize = tabSize;
  return patch;
}

// Reading the stored settings also restores the preview panel's open state.
export const createSettingsSlice: SliceCreator<SettingsSlice, { previewOpen: boolean }> = (set, get) => ({
  settingsOpen: false,
  settings: DEFAULT_SETTINGS,
  commandPaletteOpen: false,
  fileSearchOpen: false,
  splitRatio: 0.5,
  editorSplitRatio: 0.5,
  onboardingComplete: false,
  updateAvailable: null,
  toastDismissed: false,
  downloading: false,
  downloadProgress: 0,

  setSettingsOpen: (open) => set({ settingsOpen: open }),
  toggleSettings: () => set((s) => ({ settingsOpen: !s.settingsOpen })),

  updateSettings: (patch) => {
    // A field given as undefined is not part of the patch: it neither clears nor writes.
    const entries = Object.entries(patch).filter(([, value]) => value !== undefined);
    for (const [key, value] of entries) persistSetting(key, settingText(value as string | number | boolean));
    set({ settings: { ...get().settings, ...Object.fromEntries(entries) } });
  },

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

  loadSettingsFromDB: async (answer) => {
    let all: Record<string, string>;
    try {
      all = await (answer ?? db.settings.getAll());
    } catch (err) {
      console.error('[DB] load settings:', err);
      return;
    }
    if (!all || typeof all !== 'object') return;

    const patch = settingsFromStored(all);
    const extra: Partial<Pick<SettingsSlice, 'splitRatio' | 'editorSplitRatio' | 'onboardingComplete'>> & {
      previewOpen?: boolean;
    } = {};
    // A ratio that does not read as a finite number keeps its default.
    const splitRatio = finite(readNumber(all.splitRatio));
    if (splitRatio !== undefined) extra.splitRatio = splitRatio;
    const editorSplitRatio = finite(readNumber(all.editorSplitRatio));
    if (editorSplitRatio !== undefined) extra.editorSplitRatio = editorSplitRatio;
    if (all.onboardingComplete === 'true') extra.onboardingComplete = true;
    if (has(all, 'previewOpen')) extra.previewOpen = all.previewOpen === 'true';

    set((s) => ({ settings: { ...s.settings, ...patch }, ...extra }));
  },

  setOnboardingComplete: (complete) => {
    persistSetting('onboardingComplete', String(complete));
    set({ onboardingComplete: complete });
  },

  setUpdateAvailable: (info) => set({ updateAvailable: info, toastDismissed: false }),
  setToastDismissed: (dismissed) => set({ toastDismissed: dismissed }),
  setDownloading: (downloading) => set({ downloading }),
  setDownloadProgress: (percent) => set({ downloadProgress: percent }),
});
