import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { EditorView } from '@codemirror/view';
import { TooltipProvider } from '@/components/ui/tooltip';
import { fakeHost } from '@/test/fakeHost';
import { useAppStore } from '@/store';
import { EditorDiskWatch } from '../components/EditorDiskWatch';
import { EditorPanel } from '../components/EditorPanel';
import { EditorStatusBar } from '../components/EditorStatusBar';
import { editorTabKey, isDirty } from '../store/editorSlice';
import type { TabView } from './createView';
import { checkOpenTabs, setOverwriteAsker } from './followDisk';
import { saveEditorTab } from './saveTab';
import { destroyAllEditorViews, getViewEntry } from './viewCache';

afterEach(() => destroyAllEditorViews());

// The view measures its text after a change and when it keeps its scroll place; jsdom has no layout.
Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect = () => new DOMRect();

/**
 * Files as the host keeps them: each write gets a new time, as a real file system gives it; with
 * `wholeSeconds` as SFTP tells it, where writes within one second keep one time.
 */
class Disk {
  files = new Map<string, { text: string; sec: number; nsec: number }>();
  clock = 1_700_000_000;
  wholeSeconds = false;
  failStat = false;
  /** while set, stat answers wait for it */
  statGate: Promise<void> | null = null;
  /** a write that waits for `finishWrite` */
  holdWrites = false;
  finishWrite: () => void = () => {};

  constructor() {
    const where = (args: Record<string, unknown> | undefined) => `${String(args?.connectionId)}:${String(args?.path)}`;
    fakeHost.on('stat_file', (args) => {
      if (this.failStat) throw 'IO error: Permission denied (os error 13)';
      const answer = () => {
        const file = this.files.get(where(args));
        return file
          ? {
              exists: true,
              size: new TextEncoder().encode(file.text).length,
              modifiedSec: file.sec,
              modifiedNsec: file.nsec,
            }
          : { exists: false, size: 0, modifiedSec: 0, modifiedNsec: 0 };
      };
      return this.statGate ? this.statGate.then(answer) : answer();
    });
    fakeHost.on('read_file', (args) => {
      const file = this.files.get(where(args));
      if (!file) throw `Not found: Not a file: ${String(args?.path)}`;
      return file.text;
    });
    fakeHost.on('write_file', (args) => {
      const done = () => this.files.set(where(args), { text: String(args?.content), ...this.tick() });
      if (!this.holdWrites) return done();
      return new Promise<null>((resolve) => {
        this.finishWrite = () => {
          done();
          resolve(null);
        };
      });
    });
  }

  tick() {
    return this.wholeSeconds ? { sec: this.clock, nsec: 0 } : { sec: ++this.clock, nsec: 500 };
  }
  put(path: string, text: string, connectionId: string | null = null) {
    this.files.set(`${connectionId}:${path}`, { text, ...this.tick() });
  }
  text(path: string, connectionId: string | null = null) {
    return this.files.get(`${connectionId}:${path}`)?.text;
  }
  remove(path: string) {
    this.files.delete(`null:${path}`);
  }
}

const tabOf = (key: string) => useAppStore.getState().editorTabs.find((tab) => tab.key === key)!;
const viewOf = (key: string) => (getViewEntry(key) as TabView).view;
const reads = () => fakeHost.callsTo('read_file').length;
const writes = () => fakeHost.callsTo('write_file').map((c) => c.args?.content);

function renderEditor() {
  return render(
    <TooltipProvider>
      <EditorPanel />
      <EditorStatusBar />
      <EditorDiskWatch />
    </TooltipProvider>,
  );
}

/** Opens the file as the openers do: read, then handed to the store; shown in the panel. */
async function open(disk: Disk, path: string) {
  const text = disk.text(path)!;
  act(() => useAppStore.getState().openFile(path, text));
  await waitFor(() => expect(getViewEntry(path)).toBeDefined());
  return viewOf(path);
}

function type(view: EditorView, text: string) {
  act(() => {
    const end = view.state.doc.length;
    view.dispatch({ changes: { from: end, insert: text }, selection: { anchor: end + text.length } });
  });
}

function putCursor(view: EditorView, line: number, column: number) {
  act(() => view.dispatch({ selection: { anchor: view.state.doc.line(line).from + column } }));
}

function cursorOf(view: EditorView) {
  const head = view.state.selection.main.head;
  const line = view.state.doc.lineAt(head);
  return [line.number, head - line.from];
}

const watcherEvent = () => act(() => fakeHost.emit('fs-changed', '/p'));

describe('a clean tab follows its file', () => {
  it('takes the new text on "fs-changed", keeping the cursor on its line, with a note in the status bar', async () => {
    const disk = new Disk();
    disk.put('/p/notes.txt', 'one\ntwo\nthree\nfour\n');
    renderEditor();
    const view = await open(disk, '/p/notes.txt');
    putCursor(view, 3, 2);

    disk.put('/p/notes.txt', 'zero\none\ntwo\nthree, longer\nfour\n');
    watcherEvent();
    await waitFor(() => expect(view.state.doc.toString()).toBe('zero\none\ntwo\nthree, longer\nfour\n'));
    expect(cursorOf(view)).toEqual([3, 2]);
    const tab = tabOf('/p/notes.txt');
    expect([tab.content, tab.savedContent, isDirty(tab)]).toEqual([
      'zero\none\ntwo\nthree, longer\nfour\n',
      'zero\none\ntwo\nthree, longer\nfour\n',
      false,
    ]);
    expect(screen.getByTestId('editor-note')).toHaveTextContent('notes.txt changed on disk: reloaded');

    // Shorter now: the cursor goes to the last line the text has.
    disk.put('/p/notes.txt', 'only\n');
    watcherEvent();
    await waitFor(() => expect(view.state.doc.toString()).toBe('only\n'));
    expect(cursorOf(view)).toEqual([2, 0]);
  });

  it('keeps the file’s CR LF breaks and stays clean after the view took the text', async () => {
    const disk = new Disk();
    disk.put('/p/crlf.txt', 'a\r\nb\r\n');
    renderEditor();
    const view = await open(disk, '/p/crlf.txt');
    disk.put('/p/crlf.txt', 'a\r\nb\r\nc\r\n');
    watcherEvent();
    await waitFor(() => expect(view.state.doc.toString()).toBe('a\nb\nc\n'));
    // Past the frame that would copy the view's text back into the tab.
    await new Promise((resolve) => setTimeout(resolve, 250));
    expect(tabOf('/p/crlf.txt')).toMatchObject({ content: 'a\r\nb\r\nc\r\n', savedContent: 'a\r\nb\r\nc\r\n' });
    expect(isDirty(tabOf('/p/crlf.txt'))).toBe(false);
  });

  it('reads nothing while the size and time are those it knows, and a new time alone changes nothing', async () => {
    const disk = new Disk();
    disk.put('/p/a.txt', 'same');
    renderEditor();
    const view = await open(disk, '/p/a.txt');
    await act(() => checkOpenTabs('event'));
    const first = reads();
    expect(first).toBe(1);
    await act(() => checkOpenTabs('event'));
    await act(() => checkOpenTabs('focus'));
    expect(reads()).toBe(first);

    disk.put('/p/a.txt', 'same'); // touched
    type(view, '!');
    await act(() => checkOpenTabs('event'));
    expect(reads()).toBe(first + 1);
    expect(tabOf('/p/a.txt').diskConflict ?? null).toBeNull();
    expect(view.state.doc.toString()).toBe('same!');
  });

  it('a time in whole seconds is trusted only once a read well after it found the same', async () => {
    const disk = new Disk();
    disk.wholeSeconds = true;
    let now = 1_000_000;
    vi.spyOn(Date, 'now').mockImplementation(() => now);
    disk.put('/p/s.txt', 'aaa');
    renderEditor();
    const view = await open(disk, '/p/s.txt');
    await act(() => checkOpenTabs('focus'));
    // Rewritten within the same second, to the same size: the time and size are as before.
    disk.put('/p/s.txt', 'bbb');
    now += 500;
    await act(() => checkOpenTabs('focus'));
    expect(view.state.doc.toString()).toBe('bbb');
    now += 2500;
    await act(() => checkOpenTabs('focus'));
    const confirmedAt = reads();
    await act(() => checkOpenTabs('focus'));
    await act(() => checkOpenTabs('focus'));
    expect(reads()).toBe(confirmedAt);
  });

  it('a burst of events makes one look, and one more after it, which ends on the last text', async () => {
    const disk = new Disk();
    disk.put('/p/burst.txt', 'v0');
    renderEditor();
    const view = await open(disk, '/p/burst.txt');
    let answer: () => void = () => {};
    disk.statGate = new Promise((resolve) => (answer = resolve));
    disk.put('/p/burst.txt', 'v1');
    const looks = [checkOpenTabs('event')];
    await waitFor(() => expect(fakeHost.callsTo('stat_file')).toHaveLength(1));
    // The rest come while the first look waits for its answer.
    for (let i = 2; i <= 5; i++) {
      disk.put('/p/burst.txt', `v${i}`);
      looks.push(checkOpenTabs('event'));
    }
    disk.statGate = null;
    answer();
    await act(() => Promise.all(looks));
    expect(fakeHost.callsTo('stat_file')).toHaveLength(2);
    expect(view.state.doc.toString()).toBe('v5');
  });

  it('looks again when the window gets the focus back, remote tabs included; a watcher event concerns local tabs only', async () => {
    const disk = new Disk();
    const config = { id: 'lab', name: 'lab', host: 'box', port: 22, username: 'me', authMethod: 'key' as const };
    useAppStore.setState({
      activeConnections: [{ id: 'lab', config, status: 'connected', remoteHome: null, connectedAt: null }],
    });
    disk.put('/srv/r.txt', 'remote', 'lab');
    renderEditor();
    act(() => useAppStore.getState().openFile('/srv/r.txt', 'remote', 'lab'));
    const key = editorTabKey('/srv/r.txt', 'lab');
    disk.put('/srv/r.txt', 'remote, changed', 'lab');

    watcherEvent();
    await act(() => checkOpenTabs('event'));
    expect(fakeHost.callsTo('stat_file')).toHaveLength(0);

    act(() => {
      window.dispatchEvent(new FocusEvent('focus'));
    });
    await waitFor(() => expect(tabOf(key).content).toBe('remote, changed'));
    expect(fakeHost.callsTo('stat_file').map((c) => c.args)).toContainEqual({
      path: '/srv/r.txt',
      connectionId: 'lab',
    });
  });
});

describe('a tab with edits keeps them', () => {
  it('shows the bar; Keep mine keeps the text and its save then writes without asking', async () => {
    const disk = new Disk();
    disk.put('/p/a.txt', 'base\n');
    renderEditor();
    const view = await open(disk, '/p/a.txt');
    type(view, 'mine');
    disk.put('/p/a.txt', 'base\ntheirs\n');
    watcherEvent();
    const bar = await screen.findByTestId('editor-disk-changed');
    expect(bar).toHaveTextContent('The file changed on disk');
    expect(view.state.doc.toString()).toBe('base\nmine');

    fireEvent.click(screen.getByRole('button', { name: 'Keep mine' }));
    expect(screen.queryByTestId('editor-disk-changed')).toBeNull();
    expect(isDirty(tabOf('/p/a.txt'))).toBe(true);
    expect(await saveEditorTab('/p/a.txt')).toBe(true);
    expect(screen.queryByTestId('overwrite-dialog')).toBeNull();
    expect(disk.text('/p/a.txt')).toBe('base\nmine');
  });

  it('Reload takes the disk’s text in place of the edits', async () => {
    const disk = new Disk();
    disk.put('/p/a.txt', 'base\n');
    renderEditor();
    const view = await open(disk, '/p/a.txt');
    type(view, 'mine');
    disk.put('/p/a.txt', 'base\ntheirs\n');
    watcherEvent();
    await screen.findByTestId('editor-disk-changed');
    fireEvent.click(screen.getByRole('button', { name: 'Reload' }));
    await waitFor(() => expect(view.state.doc.toString()).toBe('base\ntheirs\n'));
    expect(screen.queryByTestId('editor-disk-changed')).toBeNull();
    expect(isDirty(tabOf('/p/a.txt'))).toBe(false);
    expect(writes()).toEqual([]);
  });

  it('edits undone while the bar waits leave the tab to follow the disk at the next look', async () => {
    const disk = new Disk();
    disk.put('/p/a.txt', 'base');
    renderEditor();
    const view = await open(disk, '/p/a.txt');
    type(view, '!');
    disk.put('/p/a.txt', 'theirs');
    watcherEvent();
    await screen.findByTestId('editor-disk-changed');
    act(() => view.dispatch({ changes: { from: 4, to: 5 } }));
    act(() => {
      window.dispatchEvent(new FocusEvent('focus'));
    });
    await waitFor(() => expect(view.state.doc.toString()).toBe('theirs'));
    expect(screen.queryByTestId('editor-disk-changed')).toBeNull();
  });

  it('a disk that came to hold the same text as the tab leaves the tab with nothing to save', async () => {
    const disk = new Disk();
    disk.put('/p/a.txt', 'base');
    renderEditor();
    const view = await open(disk, '/p/a.txt');
    type(view, '+');
    disk.put('/p/a.txt', 'base+');
    watcherEvent();
    await waitFor(() => expect(isDirty(tabOf('/p/a.txt'))).toBe(false));
    expect(screen.queryByTestId('editor-disk-changed')).toBeNull();
  });

  it('the tab’s own save is never taken for someone else’s change', async () => {
    const disk = new Disk();
    disk.put('/p/a.txt', 'base');
    renderEditor();
    const view = await open(disk, '/p/a.txt');
    type(view, '1');
    disk.holdWrites = true;
    const saving = saveEditorTab('/p/a.txt');
    await waitFor(() => expect(fakeHost.callsTo('write_file')).toHaveLength(1));
    type(view, '2');
    // The watcher sees the write land while the save still waits for its answer.
    const looking = checkOpenTabs('event');
    disk.finishWrite();
    expect(await saving).toBe(true);
    await act(() => looking);
    expect(tabOf('/p/a.txt')).toMatchObject({ savedContent: 'base1', content: 'base12', diskConflict: null });
  });
});

describe('a file deleted on disk', () => {
  it('marks its tab and keeps the text; saving writes it again', async () => {
    const disk = new Disk();
    disk.put('/p/gone.txt', 'kept');
    renderEditor();
    await open(disk, '/p/gone.txt');
    disk.remove('/p/gone.txt');
    watcherEvent();
    await screen.findByTestId('editor-disk-deleted');
    expect(screen.getByTestId('editor-tab')).toHaveAttribute('data-deleted', 'true');
    expect(tabOf('/p/gone.txt').content).toBe('kept');

    // Clean, and written all the same: the file is back.
    expect(await saveEditorTab('/p/gone.txt')).toBe(true);
    expect(disk.text('/p/gone.txt')).toBe('kept');
    await waitFor(() => expect(screen.queryByTestId('editor-disk-deleted')).toBeNull());
    expect(screen.getByTestId('editor-tab')).not.toHaveAttribute('data-deleted');
  });

  it('a file that comes back is followed again', async () => {
    const disk = new Disk();
    disk.put('/p/back.txt', 'old');
    renderEditor();
    const view = await open(disk, '/p/back.txt');
    disk.remove('/p/back.txt');
    watcherEvent();
    await screen.findByTestId('editor-disk-deleted');
    disk.put('/p/back.txt', 'new');
    watcherEvent();
    await waitFor(() => expect(view.state.doc.toString()).toBe('new'));
    expect(screen.queryByTestId('editor-disk-deleted')).toBeNull();
  });
});

describe('a save of a file changed on the disk since it was read', () => {
  it.each([
    ['Overwrite', 'base\nmine', 'base\nmine', false, true],
    ['Reload', 'base\ntheirs\n', 'base\ntheirs\n', false, false],
    ['Cancel', 'base\ntheirs\n', 'base\nmine', true, false],
  ] as const)('asks first; %s', async (button, onDisk, inTab, dirty, saved) => {
    const disk = new Disk();
    disk.put('/p/a.txt', 'base\n');
    renderEditor();
    const view = await open(disk, '/p/a.txt');
    type(view, 'mine');
    // Changed under the tab, and no event yet: the save finds it itself.
    disk.put('/p/a.txt', 'base\ntheirs\n');
    let result: Promise<boolean> | undefined;
    act(() => {
      result = saveEditorTab('/p/a.txt');
    });
    const dialog = await screen.findByTestId('overwrite-dialog');
    expect(dialog).toHaveTextContent('The file changed on disk');
    expect(dialog).toHaveTextContent('a.txt changed on disk since you opened it');
    expect(disk.text('/p/a.txt')).toBe('base\ntheirs\n');
    fireEvent.click(screen.getByRole('button', { name: button }));
    expect(await result).toBe(saved);
    await waitFor(() => expect(view.state.doc.toString()).toBe(inTab));
    expect(disk.text('/p/a.txt')).toBe(onDisk);
    expect(isDirty(tabOf('/p/a.txt'))).toBe(dirty);
  });

  it('with nobody to ask writes nothing; a look that fails leaves the write to report', async () => {
    const disk = new Disk();
    disk.put('/p/a.txt', 'base');
    useAppStore.getState().openFile('/p/a.txt', 'base');
    useAppStore.getState().updateTabContent('/p/a.txt', 'mine');
    disk.put('/p/a.txt', 'theirs');
    setOverwriteAsker(null);
    expect(await saveEditorTab('/p/a.txt')).toBe(false);
    expect(disk.text('/p/a.txt')).toBe('theirs');

    disk.failStat = true;
    fakeHost.on('write_file', () => {
      throw 'IO error: Permission denied (os error 13)';
    });
    await expect(saveEditorTab('/p/a.txt')).rejects.toBe('IO error: Permission denied (os error 13)');
    expect(tabOf('/p/a.txt').content).toBe('mine');
  });

  it('Save & close of the panel keeps the tab when the learner cancels', async () => {
    const disk = new Disk();
    disk.put('/p/a.txt', 'base');
    renderEditor();
    const view = await open(disk, '/p/a.txt');
    type(view, '!');
    disk.put('/p/a.txt', 'theirs');
    fireEvent.click(screen.getByTestId('editor-tab-close'));
    fireEvent.click(await screen.findByRole('button', { name: 'Save & close' }));
    await screen.findByTestId('overwrite-dialog');
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByTestId('overwrite-dialog')).toBeNull());
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(useAppStore.getState().editorTabs.map((tab) => tab.content)).toEqual(['base!']);
    expect(disk.text('/p/a.txt')).toBe('theirs');
  });
});
