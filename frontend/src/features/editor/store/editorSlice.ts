import { trackEvent } from '@/shared/lib/analytics';
import type { SliceCreator } from '@/store/types';
import { lineBreakOf, type LineBreak } from '../lib/lineBreaks';

export interface EditorTab {
  /** the file's path exactly as the opener passed it; the tab's key */
  path: string;
  name: string;
  /** text as last read from or written to the disk */
  savedContent: string;
  /** live text of the buffer, with the file's own line breaks */
  content: string;
  /** extension of `name`, case kept; "" without a dot */
  language: string;
  /** the SSH connection the file was read over; null for a local file. Saves go back the same way. */
  connectionId: string | null;
  /** the line separator the file was read with (the first one found) */
  lineBreak: LineBreak;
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
  /** What the openers call: opens or focuses a tab when both are given, else nothing. */
  setOpenFile: (path: string | null, content?: string | null, connectionId?: string | null) => void;
  /** false when the tab has unsaved changes (nothing changes then) */
  closeEditorTab: (path: string) => boolean;
  forceCloseEditorTab: (path: string) => void;
  setActiveEditorTab: (path: string) => void;
  updateTabContent: (path: string, content: string) => void;
  markTabSaved: (path: string, content: string) => void;
  updateTabScroll: (path: string, pos: { top: number; left: number }) => void;
  closeAllEditorTabs: () => void;
  reorderEditorTabs: (fromIndex: number, toIndex: number) => void;
  setCursorInfo: (info: CursorInfo | null) => void;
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

function patchTab(tabs: EditorTab[], path: string, patch: Partial<EditorTab>): EditorTab[] | null {
  const index = tabs.findIndex((tab) => tab.path === path);
  if (index < 0) return null;
  const next = tabs.slice();
  next[index] = { ...tabs[index], ...patch };
  return next;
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
    const tab: EditorTab = {
      path,
      name,
      savedContent: content,
      content,
      language,
      connectionId,
      lineBreak: lineBreakOf(content),
    };
    set({ editorTabs: [...editorTabs, tab], activeEditorTab: path, openFilePath: path });
    trackEvent('file_opened', { language });
    if (editorTabs.length === 0) trackEvent('feature_used', { feature: 'editor' });
  },

  setOpenFile: (path, content = null, connectionId = null) => {
    if (path === null || content === null) return;
    get().openFile(path, content, connectionId);
  },

  closeEditorTab: (path) => {
    const tab = get().editorTabs.find((candidate) => candidate.path === path);
    if (!tab) return true;
    if (isDirty(tab)) return false;
    get().forceCloseEditorTab(path);
    return true;
  },

  forceCloseEditorTab: (path) => {
    const { editorTabs, activeEditorTab } = get();
    const index = editorTabs.findIndex((tab) => tab.path === path);
    if (index < 0) return;
    const rest = editorTabs.filter((_, i) => i !== index);
    let active = activeEditorTab;
    if (activeEditorTab === path) {
      // The right-hand neighbour takes over, else the left-hand one.
      active = rest.length === 0 ? null : (rest[index] ?? rest[rest.length - 1]).path;
    }
    set({
      editorTabs: rest,
      activeEditorTab: active,
      openFilePath: active,
      ...(rest.length === 0 ? { cursorInfo: null } : {}),
    });
  },

  setActiveEditorTab: (path) => {
    if (!get().editorTabs.some((tab) => tab.path === path)) return;
    set({ activeEditorTab: path, openFilePath: path });
  },

  updateTabContent: (path, content) => {
    const tabs = patchTab(get().editorTabs, path, { content });
    if (tabs) set({ editorTabs: tabs });
  },

  // Only what was written counts as saved; edits made during the write stay dirty.
  markTabSaved: (path, content) => {
    const tabs = patchTab(get().editorTabs, path, { savedContent: content });
    if (tabs) set({ editorTabs: tabs });
  },

  updateTabScroll: (path, pos) => {
    const tabs = patchTab(get().editorTabs, path, { scrollPos: { top: pos.top, left: pos.left } });
    if (tabs) set({ editorTabs: tabs });
  },

  closeAllEditorTabs: () => set({ editorTabs: [], activeEditorTab: null, openFilePath: null, cursorInfo: null }),

  reorderEditorTabs: (fromIndex, toIndex) => {
    const { editorTabs } = get();
    if (!Number.isInteger(fromIndex) || fromIndex < 0 || fromIndex >= editorTabs.length) return;
    const next = editorTabs.slice();
    const [moved] = next.splice(fromIndex, 1);
    next.splice(Math.max(0, toIndex), 0, moved);
    set({ editorTabs: next });
  },

  setCursorInfo: (info) => set({ cursorInfo: info }),
});
