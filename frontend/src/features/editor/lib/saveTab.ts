import { t } from '@/shared/i18n';
import { useAppStore } from '@/store';
import { isDirty, type EditorTab } from '../store/editorSlice';
import { saveTabOverDisk } from './followDisk';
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
 * Writes the tab's live text of this moment back where it came from: over its SSH connection when it has one,
 * never to the same path on the local disk. A file changed on the disk since the tab read it is
 * asked about first (Overwrite, Reload, Cancel); a file deleted there is written again.
 * Resolves true when written, false when nothing was written (nothing to write, or the learner
 * chose otherwise: callers that go on to drop the tab look at whether it is still unsaved);
 * rejects with the write's error, or at once when the tab's connection is gone (its text stays in
 * the tab).
 */
export async function saveEditorTab(key: string): Promise<boolean> {
  flushPendingEdits();
  const tab = useAppStore.getState().editorTabs.find((candidate) => candidate.key === key);
  if (!tab || (!isDirty(tab) && !tab.deletedOnDisk)) return false;
  if (isTabDetached(tab, useAppStore.getState().activeConnections)) throw new Error(t('editorRemoteDetachedSave'));
  return saveTabOverDisk(key, tab.content);
}
