import { t } from '@/shared/i18n';
import { fs } from '@/shared/lib/bridge';
import { useAppStore } from '@/store';
import { isDirty, type EditorTab } from '../store/editorSlice';
import { flushPendingEdits } from './pendingEdits';
import { isTabDetached } from './remoteTab';

/**
 * Of the given tabs, those whose live text differs from what was last saved, read from the store
 * once the views' last edits have reached it.
 */
export function unsavedEditorTabs(tabs: readonly EditorTab[]): EditorTab[] {
  flushPendingEdits();
  const live = new Map(useAppStore.getState().editorTabs.map((tab) => [tab.key, tab]));
  return tabs.map((tab) => live.get(tab.key) ?? tab).filter(isDirty);
}

/**
 * Writes the tab's live text of this moment back where it came from: over its
 * SSH connection when it has one, never to the same path on the local disk.
 * Resolves true when written, false when there was nothing to write; rejects with the write's error,
 * or at once when the tab's connection is gone (its text stays in the tab).
 */
export async function saveEditorTab(key: string): Promise<boolean> {
  flushPendingEdits();
  const tab = useAppStore.getState().editorTabs.find((t) => t.key === key);
  if (!tab || !isDirty(tab)) return false;
  if (isTabDetached(tab, useAppStore.getState().activeConnections)) throw new Error(t('editorRemoteDetachedSave'));
  const text = tab.content;
  await fs.writeFile(tab.path, text, tab.connectionId);
  useAppStore.getState().markTabSaved(tab.key, text);
  return true;
}
