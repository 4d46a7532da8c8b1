import { describe, expect, it, vi } from 'vitest';
import { fakeHost } from '@/test/fakeHost';
import { useAppStore } from '@/store';
import { saveEditorTab } from '../lib/saveTab';
import { editorTabKey } from './editorSlice';

const s = () => useAppStore.getState();
const paths = () => s().editorTabs.map((tab) => tab.name);

function openAll(...names: string[]) {
  for (const name of names) s().openFile(`/p/${name}`, name);
}

describe('editor tabs', () => {
  it.each([
    ['/home/u/src/main.rs', 'main.rs', 'rs'],
    ['C:\\work\\app\\src\\main.rs', 'C:\\work\\app\\src\\main.rs', 'rs'],
    ['/home/u/Makefile', 'Makefile', ''],
    ['/home/u/.bashrc', '.bashrc', 'bashrc'],
    ['archive.tar.gz', 'archive.tar.gz', 'gz'],
    ['/p/App.TSX', 'App.TSX', 'TSX'],
  ])('%s is named %s with the language "%s"', (path, name, language) => {
    s().setOpenFile(path, 'x');
    expect(s().editorTabs[0]).toMatchObject({ path, name, language, content: 'x', savedContent: 'x' });
  });

  it('focuses an open path and keeps its unsaved text; two path forms are two tabs; null opens nothing', () => {
    s().openFile('/p/a.ts', 'disk');
    s().updateTabContent('/p/a.ts', 'edited');
    s().openFile('/p/b.ts', 'b');
    s().setOpenFile('/p/a.ts', 'reloaded');
    expect(s().activeEditorTab).toBe('/p/a.ts');
    expect(s().editorTabs[0].content).toBe('edited');
    s().setOpenFile('\\p\\a.ts', '');
    s().setOpenFile(null);
    s().setOpenFile('/p/c.ts', null);
    expect(s().editorTabs.map((tab) => tab.path)).toEqual(['/p/a.ts', '/p/b.ts', '\\p\\a.ts']);
    expect(s().editorTabs[2]).toMatchObject({ content: '', savedContent: '' });
  });

  it('closes towards the right-hand neighbour, then the left, and clears everything at the end', () => {
    openAll('A', 'B', 'C');
    s().setActiveEditorTab('/p/B');
    s().setCursorInfo({ line: 1, col: 1, selected: 0 });
    s().forceCloseEditorTab('/p/B');
    expect([s().activeEditorTab, s().openFilePath]).toEqual(['/p/C', '/p/C']);
    s().forceCloseEditorTab('/p/C');
    expect(s().activeEditorTab).toBe('/p/A');
    expect(s().cursorInfo).not.toBeNull();
    s().forceCloseEditorTab('/p/A');
    expect([s().activeEditorTab, s().openFilePath, s().cursorInfo]).toEqual([null, null, null]);
  });

  it('refuses a clean close of a dirty tab and closes a clean or missing one', () => {
    openAll('A', 'B');
    s().updateTabContent('/p/A', 'changed');
    expect(s().closeEditorTab('/p/A')).toBe(false);
    expect(s().closeEditorTab('/p/none')).toBe(true);
    expect(s().closeEditorTab('/p/B')).toBe(true);
    expect(paths()).toEqual(['A']);
    s().updateTabContent('/p/A', 'A');
    expect(s().closeEditorTab('/p/A')).toBe(true);
    expect(paths()).toEqual([]);
  });

  it.each([
    [0, 2, ['B', 'C', 'A']],
    [2, 0, ['C', 'A', 'B']],
    [0, 9, ['B', 'C', 'A']],
    [5, 0, ['A', 'B', 'C']],
  ])('reorder (%i, %i) gives %j and keeps the active tab', (from, to, order) => {
    openAll('A', 'B', 'C');
    s().reorderEditorTabs(from, to);
    expect(paths()).toEqual(order);
    expect(s().activeEditorTab).toBe('/p/C');
  });

  it('typing while a save is in flight leaves the tab dirty with the newer text', async () => {
    let finish: () => void = () => {};
    fakeHost.on('write_file', () => new Promise<null>((resolve) => (finish = () => resolve(null))));
    s().openFile('/p/a.ts', 'v1');
    s().updateTabContent('/p/a.ts', 'v2');
    const saving = saveEditorTab('/p/a.ts');
    s().updateTabContent('/p/a.ts', 'v3');
    // The save looks at the disk before it writes.
    await vi.waitFor(() => expect(fakeHost.callsTo('write_file')).toHaveLength(1));
    finish();
    await saving;
    expect(s().editorTabs[0]).toMatchObject({ savedContent: 'v2', content: 'v3' });
  });

  it('keeps a remote file and a local file of the same path in two tabs, each found by its own key', () => {
    const local = editorTabKey('/srv/app.py');
    const remote = editorTabKey('/srv/app.py', 'lab');
    const other = editorTabKey('/srv/app.py', 'lab2');
    s().openFile('/srv/app.py', 'local text');
    s().setOpenFile('/srv/app.py', 'remote text', 'lab');
    s().setOpenFile('/srv/app.py', 'second server', 'lab2');
    // A local tab's key is its path, as before.
    expect(local).toBe('/srv/app.py');
    expect(new Set([local, remote, other]).size).toBe(3);
    expect(s().editorTabs.map((tab) => [tab.key, tab.path, tab.connectionId, tab.content])).toEqual([
      [local, '/srv/app.py', null, 'local text'],
      [remote, '/srv/app.py', 'lab', 'remote text'],
      [other, '/srv/app.py', 'lab2', 'second server'],
    ]);
    expect([s().activeEditorTab, s().openFilePath]).toEqual([other, other]);

    s().updateTabContent(remote, 'remote edit');
    s().openFile('/srv/app.py', 'reloaded');
    expect(s().activeEditorTab).toBe(local);
    expect(s().editorTabs.map((tab) => tab.content)).toEqual(['local text', 'remote edit', 'second server']);
    expect(s().closeEditorTab(remote)).toBe(false);
    expect(s().closeEditorTab(local)).toBe(true);
    expect(s().editorTabs.map((tab) => tab.key)).toEqual([remote, other]);
    expect(s().activeEditorTab).toBe(remote);
  });
});
