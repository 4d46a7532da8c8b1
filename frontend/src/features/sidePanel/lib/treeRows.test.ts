import { describe, expect, it } from 'vitest';
import type { FileEntry } from '@/shared/lib/types';
import { listedOpenFolders, reachableFolders, rowWindow, visibleRows, type FolderState } from './treeRows';

const dir = (path: string): FileEntry => ({ name: path.split('/').pop()!, path, isDir: true });
const file = (path: string): FileEntry => ({ name: path.split('/').pop()!, path, isDir: false });
const folder = (open: boolean, children: FileEntry[] | null): FolderState => ({ open, loading: false, children });

describe('tree rows', () => {
  const root = [dir('/p/src'), dir('/p/docs'), file('/p/README.md')];
  const folders = new Map([
    ['/p/src', folder(true, [dir('/p/src/lib'), file('/p/src/main.ts')])],
    // open inside a closed parent: kept, not shown
    ['/p/docs', folder(false, [dir('/p/docs/old')])],
    ['/p/docs/old', folder(true, [file('/p/docs/old/a.md')])],
    ['/p/src/lib', folder(true, null)],
    ['/p/gone', folder(true, [file('/p/gone/x')])],
  ]);

  it('lists open folders below their rows, one level deeper, closed ones without their entries', () => {
    expect(visibleRows(root, folders).map((r) => `${r.depth}:${r.entry.path}`)).toEqual([
      '0:/p/src',
      '1:/p/src/lib',
      '1:/p/src/main.ts',
      '0:/p/docs',
      '0:/p/README.md',
    ]);
  });

  it('keeps the state of folders reachable through listings, and reloads the open listed ones', () => {
    const kept = reachableFolders(root, folders);
    expect([...kept.keys()].sort()).toEqual(['/p/docs', '/p/docs/old', '/p/src', '/p/src/lib']);
    expect(listedOpenFolders(kept).sort()).toEqual(['/p/docs/old', '/p/src']);
    expect(reachableFolders([], folders).size).toBe(0);
  });

  it.each([
    // scrollTop, height, count → [start, end)
    [0, 260, 5, [0, 5]],
    [0, 260, 1000, [0, 21]],
    [2600, 260, 1000, [90, 121]],
    [26 * 995, 260, 1000, [985, 1000]],
    // past the end (the list shrank under the scroll position)
    [26 * 5000, 260, 1000, [990, 1000]],
    // not measured yet: the fallback height
    [0, 0, 1000, [0, 50]],
  ])('scrolled to %i in %i px of %i rows draws rows %j', (top, height, count, range) => {
    const { start, end } = rowWindow(top, height, count, 10, 1000);
    expect([start, end]).toEqual(range);
  });
});
