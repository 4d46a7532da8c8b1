import { trackEvent } from '@/shared/lib/analytics';
import type { SliceCreator } from '@/store/types';
import { lineBreakOf, type LineBreak } from '../lib/lineBreaks';
import { flushPendingEdits } from '../lib/pendingEdits';

export interface EditorTab {
  /** what the tab is found by: the path for a local file, so local keys are the paths as before */
  key: string;
  /** the file's path exactly as the opener passed it */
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
  /** the file's size and time when `savedContent` was last seen on the disk; unknown until first looked at */
  diskStamp?: DiskStamp | null;
  /** another text found on the disk while the tab had edits, until the learner chooses */
  diskConflict?: { text: string; stamp: DiskStamp } | null;
  /** the file was gone from the disk when last looked at; a save writes it again */
  deletedOnDisk?: boolean;
}

/** What tells a file's versions apart without reading it. */
export interface DiskStamp {
  size: number;
  modifiedSec: number;
  modifiedNsec: number;
}

export interface CursorInfo {
  line: number;
  col: number;
  selected: number;
}

export interface EditorSlice {
  editorTabs: EditorTab[];
  /** the active tab's key; null exactly when no tab is open */
  activeEditorTab: string | null;
  cursorInfo: CursorInfo | null;
  /** always equal to `activeEditorTab` */
  openFilePath: string | null;
  openFile: (path: string, content: string, connectionId?: string | null) => void;
  /** What the openers call: opens or focuses a tab when both are given, else nothing. */
  setOpenFile: (path: string | null, content?: string | null, connectionId?: string | null) => void;
  // The actions below take a tab's key (see editorTabKey).
  /** false when the tab has unsaved changes (nothing changes then) */
  closeEditorTab: (key: string) => boolean;
  forceCloseEditorTab: (key: string) => void;
  setActiveEditorTab: (key: string) => void;
  updateTabContent: (key: string, content: string) => void;
  markTabSaved: (key: string, content: string) => void;
  updateTabScroll: (key: string, pos: { top: number; left: number }) => void;
  closeAllEditorTabs: () => void;
  reorderEditorTabs: (fromIndex: number, toIndex: number) => void;
  setCursorInfo: (info: CursorInfo | null) => void;
  /** a short word in the status bar about what the editor did on its own (a file taken from the disk) */
  editorNote: string | null;
  setEditorNote: (note: string | null) => void;
  // What the disk was found to hold (see lib/followDisk).
  /** the disk holds `text` and the tab takes it: saved and live text both */
  takeDiskText: (key: string, text: string, stamp: DiskStamp | null) => void;
  /** the disk holds the tab's saved text (or, with `text`, this text, which the tab's live text already is) */
  noteDiskUnchanged: (key: string, stamp: DiskStamp | null, text?: string) => void;
  noteDiskConflict: (key: string, text: string, stamp: DiskStamp) => void;
  /** the learner keeps the tab's text over the disk's: a save writes it without asking again */
  keepMineOverDisk: (key: string) => void;
  markTabDeleted: (key: string) => void;
}

/**
 * A remote file and a local file of the same path are two tabs. A local path never
 * holds a NUL character, so no local key can look like a remote one.
 */
export function editorTabKey(path: string, connectionId: string | null = null): string {
  return connectionId === null ? path : `ssh\u0000${connectionId}\u0000${path}`;
}

/** The active tab of a store state, if any. */
export function activeTabOf(s: Pick<EditorSlice, 'editorTabs' | 'activeEditorTab'>): EditorTab | undefined {
  return s.activeEditorTab === null ? undefined : s.editorTabs.find((tab) => tab.key === s.activeEditorTab);
}

// A tab is replaced, never changed in place, so its answer holds; the strip asks on every store
// write and two texts of a large file of one length compare in full.
const dirtyOf = new WeakMap<EditorTab, boolean>();

export function isDirty(tab: EditorTab): boolean {
  let dirty = dirtyOf.get(tab);
  if (dirty === undefined) {
    dirty = tab.content !== tab.savedContent;
    dirtyOf.set(tab, dirty);
  }
  return dirty;
}

export function sameStamp(a: DiskStamp | null | undefined, b: DiskStamp | null | undefined): boolean {
  if (!a || !b) return (a ?? null) === (b ?? null);
  return a.size === b.size && a.modifiedSec === b.modifiedSec && a.modifiedNsec === b.modifiedNsec;
}

export function fileNameOf(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

export function languageOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1);
}

function patchTab(tabs: EditorTab[], key: string, patch: Partial<EditorTab>): EditorTab[] | null {
  const index = tabs.findIndex((tab) => tab.key === key);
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
    const key = editorTabKey(path, connectionId);
    if (editorTabs.some((tab) => tab.key === key)) {
      // An open buffer keeps its unsaved edits; nothing is reloaded.
      set({ activeEditorTab: key, openFilePath: key });
      return;
    }
    const name = fileNameOf(path);
    const language = languageOf(name);
    const tab: EditorTab = {
      key,
      path,
      name,
      savedContent: content,
      content,
      language,
      connectionId,
      lineBreak: lineBreakOf(content),
    };
    set({ editorTabs: [...editorTabs, tab], activeEditorTab: key, openFilePath: key });
    trackEvent('file_opened', { language });
    if (editorTabs.length === 0) trackEvent('feature_used', { feature: 'editor' });
  },

  setOpenFile: (path, content = null, connectionId = null) => {
    if (path === null || content === null) return;
    get().openFile(path, content, connectionId);
  },

  closeEditorTab: (key) => {
    // The last keys typed may not have reached the tab's text yet.
    flushPendingEdits();
    const tab = get().editorTabs.find((candidate) => candidate.key === key);
    if (!tab) return true;
    if (isDirty(tab)) return false;
    get().forceCloseEditorTab(key);
    return true;
  },

  forceCloseEditorTab: (key) => {
    const { editorTabs, activeEditorTab } = get();
    const index = editorTabs.findIndex((tab) => tab.key === key);
    if (index < 0) return;
    const rest = editorTabs.filter((_, i) => i !== index);
    let active = activeEditorTab;
    if (activeEditorTab === key) {
      // The right-hand neighbour takes over, else the left-hand one.
      active = rest.length === 0 ? null : (rest[index] ?? rest[rest.length - 1]).key;
    }
    set({
      editorTabs: rest,
      activeEditorTab: active,
      openFilePath: active,
      ...(rest.length === 0 ? { cursorInfo: null } : {}),
    });
  },

  setActiveEditorTab: (key) => {
    if (!get().editorTabs.some((tab) => tab.key === key)) return;
    set({ activeEditorTab: key, openFilePath: key });
  },

  updateTabContent: (key, content) => {
    const tabs = patchTab(get().editorTabs, key, { content });
    if (tabs) set({ editorTabs: tabs });
  },

  // Only what was written counts as saved; edits made during the write stay dirty. The file's
  // time is looked at again on the next check, since another writer may come between.
  markTabSaved: (key, content) => {
    const tabs = patchTab(get().editorTabs, key, {
      savedContent: content,
      diskStamp: null,
      diskConflict: null,
      deletedOnDisk: false,
    });
    if (tabs) set({ editorTabs: tabs });
  },

  updateTabScroll: (key, pos) => {
    const tabs = patchTab(get().editorTabs, key, { scrollPos: { top: pos.top, left: pos.left } });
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

  editorNote: null,
  setEditorNote: (note) => set({ editorNote: note }),

  takeDiskText: (key, text, stamp) => {
    const tabs = patchTab(get().editorTabs, key, {
      savedContent: text,
      content: text,
      lineBreak: lineBreakOf(text),
      diskStamp: stamp,
      diskConflict: null,
      deletedOnDisk: false,
    });
    if (tabs) set({ editorTabs: tabs });
  },

  noteDiskUnchanged: (key, stamp, text) => {
    const tab = get().editorTabs.find((candidate) => candidate.key === key);
    if (!tab) return;
    const same = sameStamp(tab.diskStamp, stamp) && !tab.diskConflict && !tab.deletedOnDisk && text === undefined;
    if (same) return;
    const tabs = patchTab(get().editorTabs, key, {
      ...(text === undefined ? {} : { savedContent: text }),
      diskStamp: stamp,
      diskConflict: null,
      deletedOnDisk: false,
    });
    if (tabs) set({ editorTabs: tabs });
  },

  noteDiskConflict: (key, text, stamp) => {
    const tabs = patchTab(get().editorTabs, key, { diskConflict: { text, stamp }, deletedOnDisk: false });
    if (tabs) set({ editorTabs: tabs });
  },

  keepMineOverDisk: (key) => {
    const tab = get().editorTabs.find((candidate) => candidate.key === key);
    if (!tab?.diskConflict) return;
    const { text, stamp } = tab.diskConflict;
    const tabs = patchTab(get().editorTabs, key, { savedContent: text, diskStamp: stamp, diskConflict: null });
    if (tabs) set({ editorTabs: tabs });
  },

  markTabDeleted: (key) => {
    const tab = get().editorTabs.find((candidate) => candidate.key === key);
    if (!tab || (tab.deletedOnDisk && !tab.diskConflict)) return;
    const tabs = patchTab(get().editorTabs, key, { deletedOnDisk: true, diskConflict: null, diskStamp: null });
    if (tabs) set({ editorTabs: tabs });
  },
});
