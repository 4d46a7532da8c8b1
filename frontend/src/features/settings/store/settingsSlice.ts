import { db } from '@/shared/lib/bridge';
import { persistSetting } from '@/shared/lib/persist';
import { DEFAULT_SETTINGS, type AppSettings } from '@/shared/lib/types';
import type { SliceCreator } from '@/store/types';
import { finite, readNumber, readText, settingText } from '../lib/readers';

export interface SettingsSlice {
  settingsOpen: boolean;
  settings: AppSettings;
  onboardingComplete: boolean;
  setSettingsOpen: (open: boolean) => void;
  toggleSettings: () => void;
  updateSettings: (patch: Partial<AppSettings>) => void;
  /** `answer`: the settings read already sent (at start-up); without it, one is sent now. */
  loadSettingsFromDB: (answer?: Promise<Record<string, string>>) => Promise<void>;
  setOnboardingComplete: (complete: boolean) => void;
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

// Fields of other slices that are stored with the settings and come back when they load.
type Restored = { previewOpen: boolean; splitRatio: number; editorSplitRatio: number };

export const createSettingsSlice: SliceCreator<SettingsSlice, Restored> = (set, get) => ({
  settingsOpen: false,
  settings: DEFAULT_SETTINGS,
  onboardingComplete: false,

  setSettingsOpen: (open) => set({ settingsOpen: open }),
  toggleSettings: () => set((s) => ({ settingsOpen: !s.settingsOpen })),

  updateSettings: (patch) => {
    // A field given as undefined is not part of the patch: it neither clears nor writes.
    const entries = Object.entries(patch).filter(([, value]) => value !== undefined);
    for (const [key, value] of entries) persistSetting(key, settingText(value as string | number | boolean));
    set({ settings: { ...get().settings, ...Object.fromEntries(entries) } });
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
    const extra: Partial<Pick<SettingsSlice, 'onboardingComplete'> & Restored> = {};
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
});
