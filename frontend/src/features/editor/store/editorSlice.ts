import { trackEvent } from '@/shared/lib/analytics';
import type { SliceCreator } from '@/store/types';

export interface EditorTab {
  /** the file's path exactly as the opener passed it; the tab's key */
  path: string;
  name: string;
  /** text as last read from or written to the disk */
  savedContent: string;
  /** live text of the buffer */
  content: string;
  /** extension of `name`, case kept; "" without a dot */
  language: string;
  /** the SSH connection the file was read over; null for a local file. Saves go back the same way. */
  connectionId: string | null;
  scrollPos?: { top: number; left: number };
}

export interface CursorInfo {
  line: number;
  col: number;
  selected: number;
}

export interface EditorSlice {
  editorTabs: EditorTab[];
  /** null exactly when no tab is open */
  activeEditorTab: string | null;
  cursorInfo: CursorInfo | null;
  /** always equal to `activeEditorTab` */
  openFilePath: string | null;
  openFile: (path: string, content: string, connectionId?: string | null) => void;
  /** false when the tab has unsaved changes (nothing changes then) */
  closeEditorTab: (path: string) => boolean;
  markTabSaved: (path: string, content: string) => void;
  closeAllEditorTabs: () => void;
}

export function isDirty(tab: EditorTab): boolean {
  return tab.content !== tab.savedContent;
}

export function fileNameOf(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

export function languageOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1);
}

export const createEditorSlice: SliceCreator<EditorSlice> = (set, get) => ({
  editorTabs: [],
  activeEditorTab: null,
  cursorInfo: null,
  openFilePath: null,

  openFile: (path, content, connectionId = null) => {
    const { editorTabs } = get();
    if (editorTabs.some((tab) => tab.path === path)) {
      // An open buffer keeps its unsaved edits; nothing is reloaded.
      set({ activeEditorTab: path, openFilePath: path });
      return;
    }
    const name = fileNameOf(path);
    const language = languageOf(name);
    const tab: EditorTab = { path, name, savedContent: content, content, language, connectionId };
    set({ editorTabs: [...editorTabs, tab], activeEditorTab: path, openFilePath: path });
    trackEvent('file_opened', { language });
    if (editorTabs.length === 0) trackEvent('feature_used', { feature: 'editor' });
  },

  closeEditorTab: (path) => {
    const { editorTabs, activeEditorTab } = get();
    const index = editorTabs.findIndex((tab) => tab.path === path);
    if (index < 0) return true;
    const tab = editorTabs[index];
    if (tab.content !== tab.savedContent) return false;
    const rest = editorTabs.filter((_, i) => i !== index);
    let active = activeEditorTab;
    if (activeEditorTab === path) {
      active = rest.length === 0 ? null : (rest[index] ?? rest[rest.length - 1]).path;
    }
    set({
      editorTabs: rest,
      activeEditorTab: active,
      openFilePath: active,
      ...(rest.length === 0 ? { cursorInfo: null } : {}),
    });
    return true;
  },

  markTabSaved: (path, content) =>
    set((s) => {
      if (!s.editorTabs.some((tab) => tab.path === path)) return {};
      // Only what was written counts as saved; edits made during the write stay dirty.
      return { editorTabs: s.editorTabs.map((tab) => (tab.path === path ? { ...tab, savedContent: content } : tab)) };
    }),

  closeAllEditorTabs: () => set({ editorTabs: [], activeEditorTab: null, openFilePath: null, cursorInfo: null }),
});
