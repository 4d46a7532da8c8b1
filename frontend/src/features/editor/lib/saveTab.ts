import { fs } from '@/shared/lib/bridge';
import { useAppStore } from '@/store';
import { isDirty, type EditorTab } from '../store/editorSlice';

/** The open tabs whose live text differs from what was last saved. */
export function unsavedEditorTabs(tabs: readonly EditorTab[]): EditorTab[] {
  return tabs.filter(isDirty);
}

/**
 * Writes the tab's live text of this moment back where it came from: over its
 * SSH connection when it has one, never to the same path on the local disk.
 * Resolves true when written, false when there was nothing to write; rejects with the write's error.
 */
export async function saveEditorTab(path: string): Promise<boolean> {
  const tab = useAppStore.getState().editorTabs.find((t) => t.path === path);
  if (!tab || !isDirty(tab)) return false;
  const text = tab.content;
  await fs.writeFile(tab.path, text, tab.connectionId);
  useAppStore.getState().markTabSaved(tab.path, text);
  return true;
}
