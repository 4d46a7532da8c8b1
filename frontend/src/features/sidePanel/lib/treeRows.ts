// The file tree as flat rows: what each folder holds and whether it is open live in one map by
// path, so a row that scrolls out of view can go without its folder forgetting anything.
import type { FileEntry } from '@/shared/lib/types';

/** The tree's own height of a row (`h-[26px]`), the unit of its window. */
export const TREE_ROW_HEIGHT = 26;

export interface FolderState {
  open: boolean;
  loading: boolean;
  /** null until the first listing has arrived */
  children: FileEntry[] | null;
}

export type Folders = ReadonlyMap<string, FolderState>;

export interface TreeRow {
  entry: FileEntry;
  depth: number;
}

export function entryKey(entry: FileEntry): string {
  return entry.path || entry.name;
}

/** The rows shown, in order: below each open folder its listed entries, one level deeper. */
export function visibleRows(root: readonly FileEntry[], folders: Folders): TreeRow[] {
  const rows: TreeRow[] = [];
  const walk = (entries: readonly FileEntry[], depth: number) => {
    for (const entry of entries) {
      rows.push({ entry, depth });
      const folder = entry.isDir ? folders.get(entry.path) : undefined;
      if (folder?.open && folder.children) walk(folder.children, depth + 1);
    }
  };
  walk(root, 0);
  return rows;
}

/**
 * The folders still reachable from the root through listed entries, open or closed. A folder
 * that left its parent's listing leaves with its state, as its row did.
 */
export function reachableFolders(root: readonly FileEntry[], folders: Folders): Map<string, FolderState> {
  const kept = new Map<string, FolderState>();
  const walk = (entries: readonly FileEntry[]) => {
    for (const entry of entries) {
      const folder = entry.isDir ? folders.get(entry.path) : undefined;
      if (!folder || kept.has(entry.path)) continue;
      kept.set(entry.path, folder);
      if (folder.children) walk(folder.children);
    }
  };
  walk(root);
  return kept;
}

/** The open folders whose listing has arrived: those that follow changes on the disk. */
export function listedOpenFolders(folders: Folders): string[] {
  return [...folders].filter(([, f]) => f.open && f.children !== null).map(([path]) => path);
}

/**
 * The rows to draw for a scroll position: the ones in view and `overscan` more on each side,
 * as [start, end). An unmeasured view (height 0) counts as `fallbackHeight`.
 */
export function rowWindow(
  scrollTop: number,
  height: number,
  count: number,
  overscan = 10,
  fallbackHeight = 1000,
): { start: number; end: number } {
  const seen = height > 0 ? height : fallbackHeight;
  const first = Math.floor(Math.max(0, scrollTop) / TREE_ROW_HEIGHT);
  const start = Math.max(0, Math.min(count, first) - overscan);
  const end = Math.min(count, first + Math.ceil(seen / TREE_ROW_HEIGHT) + 1 + overscan);
  return { start, end: Math.max(start, end) };
}
