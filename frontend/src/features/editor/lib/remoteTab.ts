import type { SshActiveConnection } from '@/shared/lib/types';
import type { EditorTab } from '../store/editorSlice';

/**
 * A remote tab whose connection is no longer live: it stays open with its text but
 * takes no edits and no saves until the same connection is made again.
 */
export function isTabDetached(
  tab: Pick<EditorTab, 'connectionId'>,
  connections: readonly Pick<SshActiveConnection, 'id' | 'status'>[],
): boolean {
  if (tab.connectionId === null) return false;
  return !connections.some((c) => c.id === tab.connectionId && c.status === 'connected');
}

/** The name the tab's connection was made under, for the tab's mark. */
export function connectionNameOf(
  tab: Pick<EditorTab, 'connectionId'>,
  connections: readonly Pick<SshActiveConnection, 'id' | 'config'>[],
  saved: readonly { id: string; name: string }[],
): string {
  const id = tab.connectionId ?? '';
  const live = connections.find((c) => c.id === id)?.config;
  return live?.name || live?.host || saved.find((c) => c.id === id)?.name || id;
}
