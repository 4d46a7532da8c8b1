import type { UpdateInfo } from '@/shared/lib/types';
import type { DownloadEvent, UpdateHandle } from '@/shared/lib/updater';

/** The host calls the checker needs; loaded on first use. */
export interface UpdaterClients {
  checkUpdate: () => Promise<UpdateHandle | null>;
  downloadUpdate: (rid: number, onEvent: (event: DownloadEvent) => void) => Promise<void>;
  installDownloadedUpdate: (rid: number) => Promise<unknown>;
  relaunch: () => Promise<unknown>;
}

/** The update part of the settings slice. */
export interface UpdateStore {
  setUpdateAvailable: (info: UpdateInfo | null) => void;
  setDownloading: (downloading: boolean) => void;
  setDownloadProgress: (percent: number) => void;
}

export interface CheckerDeps {
  inHost: boolean;
  load: () => Promise<UpdaterClients>;
  store: () => UpdateStore;
}

/** How the latest check went, so that the dialog never calls a failed check "up to date". */
export type CheckStatus =
  { state: 'idle' } | { state: 'checking' } | { state: 'done' } | { state: 'failed'; reason: string };

export interface UpdateChecker {
  /** Resolves when the check is done; never rejects. */
  checkForUpdate: () => Promise<void>;
  /** The latest check's outcome; `subscribe` tells of every change. */
  status: () => CheckStatus;
  subscribe: (onChange: () => void) => () => void;
  /** Test hook: no check made yet in this page life. */
  resetStatusForTests: () => void;
  /** Resolves when done or failed; never rejects (on success the program relaunches). */
  installUpdate: () => Promise<void>;
}

export const CHECK_INTERVAL_MS = 4 * 60 * 60 * 1000;
export const NOTICE_DURATION_MS = 8000;

/** The text of a rejection, whatever the host rejected with. */
export function failureReason(err: unknown): string {
  if (err instanceof Error) return err.message;
  if (typeof err === 'string') return err;
  try {
    return JSON.stringify(err) ?? String(err);
  } catch {
    return String(err);
  }
}

export function createUpdateChecker({ inHost, load, store }: CheckerDeps): UpdateChecker {
  let clients: UpdaterClients | null = null;
  let current: CheckStatus = { state: 'idle' };
  const listeners = new Set<() => void>();
  const setStatus = (next: CheckStatus) => {
    current = next;
    for (const l of [...listeners]) l();
  };
  // Overlapping checks (start-up and the menu): the latest one started tells.
  let latest = 0;

  // A failed load is retried at the next call.
  async function loaded(onFailure?: (err: unknown) => void): Promise<UpdaterClients | null> {
    if (clients) return clients;
    try {
      clients = await load();
    } catch (err) {
      onFailure?.(err);
      return null;
    }
    return clients;
  }

  async function checkForUpdate(): Promise<void> {
    if (!inHost) return;
    const mine = ++latest;
    const settle = (next: CheckStatus) => {
      if (mine === latest) setStatus(next);
    };
    setStatus({ state: 'checking' });
    const c = await loaded((err) => settle({ state: 'failed', reason: failureReason(err) }));
    if (!c) return;
    try {
      const update = await c.checkUpdate();
      if (update && update.version !== update.currentVersion)
        store().setUpdateAvailable({
          version: update.version,
          currentVersion: update.currentVersion,
          body: update.body ?? null,
          date: update.date ?? null,
        });
      settle({ state: 'done' });
    } catch (err) {
      console.error('Update check failed:', err);
      settle({ state: 'failed', reason: failureReason(err) });
    }
  }

  async function installUpdate(): Promise<void> {
    const c = await loaded();
    if (!c) return;
    try {
      const update = await c.checkUpdate();
      if (!update) return;
      store().setDownloading(true);
      let total = 0;
      let received = 0;
      await c.downloadUpdate(update.rid, (e) => {
        if (e.event === 'Started') total = e.data.contentLength ?? 0;
        else if (e.event === 'Progress') {
          received += e.data.chunkLength;
          if (total > 0) store().setDownloadProgress(Math.round((received / total) * 100));
        }
      });
      await c.installDownloadedUpdate(update.rid);
      await c.relaunch();
    } catch (err) {
      console.error('Update install failed:', err);
      store().setDownloading(false);
    }
  }

  return {
    checkForUpdate,
    installUpdate,
    status: () => current,
    resetStatusForTests: () => {
      latest = 0;
      setStatus({ state: 'idle' });
    },
    subscribe: (onChange) => {
      listeners.add(onChange);
      return () => listeners.delete(onChange);
    },
  };
}

/** The notification's text and whether it is due: once per page life, not after a dismissal. */
export function noticeDue(update: UpdateInfo | null, dismissed: boolean, shown: boolean): boolean {
  return update !== null && !dismissed && !shown;
}
