import { describe, expect, it } from 'vitest';
import { fakeHost } from '@/test/fakeHost';
import { useAppStore } from '@/store';
import { editorTabKey } from '../store/editorSlice';
import { saveEditorTab, unsavedEditorTabs } from './saveTab';

function edit(path: string, text: string) {
  useAppStore.setState((s) => ({
    editorTabs: s.editorTabs.map((t) => (t.path === path ? { ...t, content: text } : t)),
  }));
}

function live(...ids: string[]) {
  const config = { name: 'lab', host: 'box.lan', port: 22, username: 'me', authMethod: 'key' as const };
  useAppStore.setState({
    activeConnections: ids.map((id) => ({
      id,
      config: { ...config, id },
      status: 'connected' as const,
      remoteHome: null,
      connectedAt: null,
    })),
  });
}

describe('saving an editor tab', () => {
  it.each([
    ['a file read over SSH is written over the same connection', 'conn-7', 'conn-7'],
    ['a local file is written locally', undefined, null],
  ])('%s', async (_name, opened, sent) => {
    if (opened) live(opened);
    useAppStore.getState().openFile('/srv/app/index.ts', 'old', opened);
    edit('/srv/app/index.ts', 'new');
    expect(await saveEditorTab(editorTabKey('/srv/app/index.ts', opened ?? null))).toBe(true);
    expect(fakeHost.callsTo('write_file').map((c) => c.args)).toEqual([
      { path: '/srv/app/index.ts', content: 'new', connectionId: sent },
    ]);
    expect(unsavedEditorTabs(useAppStore.getState().editorTabs)).toEqual([]);
  });

  it('writes nothing for a clean tab and keeps a failed one dirty', async () => {
    const s = useAppStore.getState();
    s.openFile('/a.ts', 'same');
    expect(await saveEditorTab('/a.ts')).toBe(false);
    expect(fakeHost.callsTo('write_file')).toHaveLength(0);
    fakeHost.on('write_file', () => {
      throw 'IO error: read-only file system';
    });
    edit('/a.ts', 'changed');
    await expect(saveEditorTab('/a.ts')).rejects.toBe('IO error: read-only file system');
    expect(unsavedEditorTabs(useAppStore.getState().editorTabs).map((t) => t.path)).toEqual(['/a.ts']);
  });

  it('refuses to save a remote tab while its connection is gone, keeps its text, and saves it once connected again', async () => {
    const key = editorTabKey('/srv/notes.txt', 'lab');
    live('lab');
    useAppStore.getState().openFile('/srv/notes.txt', 'old', 'lab');
    edit('/srv/notes.txt', 'typed before the drop');
    await useAppStore.getState().sshDisconnect('lab');
    await expect(saveEditorTab(key)).rejects.toThrow('Connect again to save it');
    expect(fakeHost.callsTo('write_file')).toHaveLength(0);
    expect(useAppStore.getState().editorTabs.map((t) => [t.key, t.content, t.savedContent])).toEqual([
      [key, 'typed before the drop', 'old'],
    ]);

    // Another connection being live does not stand in for the tab's own.
    live('other');
    await expect(saveEditorTab(key)).rejects.toThrow('Connect again to save it');
    live('other', 'lab');
    expect(await saveEditorTab(key)).toBe(true);
    expect(fakeHost.callsTo('write_file').map((c) => c.args)).toEqual([
      { path: '/srv/notes.txt', content: 'typed before the drop', connectionId: 'lab' },
    ]);
  });
});
