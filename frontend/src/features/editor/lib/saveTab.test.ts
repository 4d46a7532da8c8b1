import { describe, expect, it } from 'vitest';
import { fakeHost } from '@/test/fakeHost';
import { useAppStore } from '@/store';
import { saveEditorTab, unsavedEditorTabs } from './saveTab';

function edit(path: string, text: string) {
  useAppStore.setState((s) => ({ editorTabs: s.editorTabs.map((t) => (t.path === path ? { ...t, content: text } : t)) }));
}

describe('saving an editor tab', () => {
  it.each([
    ['a file read over SSH is written over the same connection', 'conn-7', 'conn-7'],
    ['a local file is written locally', undefined, null],
  ])('%s', async (_name, opened, sent) => {
    useAppStore.getState().openFile('/srv/app/index.ts', 'old', opened);
    edit('/srv/app/index.ts', 'new');
    expect(await saveEditorTab('/srv/app/index.ts')).toBe(true);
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
});
