// The page-wide host listeners of the workspace, registered once by the shell.
import { useEffect } from 'react';
import { toast } from 'sonner';
import { listen, type UnlistenFn } from '@/shared/lib/bridge';
import { t } from '@/shared/i18n';
import { CONSOLE_LEVELS, type ConsoleLevel } from '@/shared/lib/types';
import { useAppStore } from '@/store';
import { loadFileTree, workspaceOperations } from './projectWorkflow';

export const OPEN_UPDATE_DIALOG_EVENT = 'moriv:open-update-dialog';

/**
 * The local folder a later start of the program named ("moriv FOLDER" while it runs), handed over
 * as its file: URL among the desktop's links; nothing for any other link.
 */
export function folderOfLink(link: unknown): string | null {
  if (typeof link !== 'string' || !link.startsWith('file:')) return null;
  try {
    const url = new URL(link);
    if (url.protocol !== 'file:' || (url.host !== '' && url.host !== 'localhost')) return null;
    const path = decodeURIComponent(url.pathname);
    return path.startsWith('/') ? path : null;
  } catch {
    return null;
  }
}

/** The address a detected port is opened at: built from the number, never from printed text. */
export function previewUrlForPort(port: number): string {
  return `http://localhost:${port}`;
}

function validPort(port: unknown): port is number {
  return typeof port === 'number' && Number.isInteger(port) && port > 0 && port < 65536;
}

function openPreviewIfWanted(): void {
  const s = useAppStore.getState();
  if (s.settings.autoOpenPreview !== false && !s.previewOpen) s.setPreviewOpen(true);
}

interface SavedText {
  key: string;
  savedContent: string;
}

/** Whether a tab that was open before now has other saved text: a save, or a reload from disk. */
export function savedTextChanged(before: readonly SavedText[], after: readonly SavedText[]): boolean {
  if (before.length === 0) return false;
  const saved = new Map(before.map((tab) => [tab.key, tab.savedContent]));
  return after.some((tab) => saved.has(tab.key) && saved.get(tab.key) !== tab.savedContent);
}

export interface ListenerHooks {
  onCheckUpdates: () => void;
  onOpenUpdateDialog: () => void;
}

/** Subscribes every listener; resolves to one function that removes them all. */
export function registerWorkspaceListeners(hooks: ListenerHooks): () => void {
  let consoleCount = 0;
  let networkCount = 0;
  const store = useAppStore.getState;
  const subscriptions: Promise<UnlistenFn>[] = [
    // A working-tree edit changes the repository's summary as much as git's own writes do.
    listen('fs-changed', () => {
      const path = store().projectPath;
      if (path) void loadFileTree(path);
      store().scheduleGitRefresh();
    }),
    listen('git-changed', () => store().scheduleGitRefresh()),
    listen('port-detected', ({ payload }) => {
      if (!validPort(payload?.port)) return;
      store().setPreviewUrl(previewUrlForPort(payload.port));
      openPreviewIfWanted();
      toast.success(t('devServerDetected'), { description: `localhost:${payload.port}` });
    }),
    listen('preview://server-ready', ({ payload }) => {
      store().setServerReady(payload.id, payload.port);
      openPreviewIfWanted();
      toast.success(t('devServerDetected'), { description: payload.url });
    }),
    listen('preview://server-exit', ({ payload }) => store().setServerStopped(payload.id)),
    listen('preview://console', ({ payload }) => {
      const level: ConsoleLevel = CONSOLE_LEVELS.includes(payload.level as ConsoleLevel)
        ? (payload.level as ConsoleLevel)
        : 'log';
      store().pushConsoleEntry({
        id: `console-${Date.now()}-${consoleCount++}`,
        level,
        args: payload.args,
        timestamp: payload.timestamp,
        stack: payload.stack,
      });
    }),
    listen('preview://network', ({ payload }) => {
      const { reqType, ...rest } = payload;
      store().pushNetworkEntry({
        ...rest,
        id: `net-${Date.now()}-${networkCount++}`,
        type: reqType as 'fetch' | 'xhr',
      });
    }),
    listen('menu://settings', () => store().setSettingsOpen(true)),
    listen('menu://check-updates', () => hooks.onCheckUpdates()),
    listen('workspace://open-folder', ({ payload }) => {
      for (const link of Array.isArray(payload) ? payload : []) {
        const folder = folderOfLink(link);
        if (folder) void workspaceOperations.openProject(folder);
      }
    }),
  ];
  const onPageEvent = () => hooks.onOpenUpdateDialog();
  window.addEventListener(OPEN_UPDATE_DIALOG_EVENT, onPageEvent);
  // A save is known here before the watcher's next batch reports it.
  const stopFollowingSaves = useAppStore.subscribe((s, prev) => {
    if (s.editorTabs !== prev.editorTabs && savedTextChanged(prev.editorTabs, s.editorTabs)) s.scheduleGitRefresh();
  });

  let removed = false;
  return () => {
    if (removed) return;
    removed = true;
    window.removeEventListener(OPEN_UPDATE_DIALOG_EVENT, onPageEvent);
    stopFollowingSaves();
    for (const sub of subscriptions) sub.then((fn) => fn()).catch(() => {});
  };
}

/** Registers the listeners while the calling view is shown. */
export function useWorkspaceListeners(hooks: ListenerHooks): void {
  useEffect(() => registerWorkspaceListeners(hooks), []); // eslint-disable-line react-hooks/exhaustive-deps
}
