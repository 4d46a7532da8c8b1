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

export interface UpdateChecker {
  /** Resolves when the check is done; never rejects. */
  checkForUpdate: () => Promise<void>;
  /** Resolves when done or failed; never rejects (on success the program relaunches). */
  installUpdate: () => Promise<void>;
}

export const CHECK_INTERVAL_MS = 4 * 60 * 60 * 1000;
export const NOTICE_DURATION_MS = 8000;

export function createUpdateChecker({ inHost, load, store }: CheckerDeps): UpdateChecker {
  let clients: UpdaterClients | null = null;

  // A failed load is retried at the next call.
  async function loaded(): Promise<UpdaterClients | null> {
    if (clients) return clients;
    try {
      clients = await load();
    } catch {
      return null;
    }
    return clients;
  }

  async function checkForUpdate(): Promise<void> {
    if (!inHost) return;
    const c = await loaded();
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
    } catch (err) {
      console.error('Update check failed:', err);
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

  return { checkForUpdate, installUpdate };
}

/** The notification's text and whether it is due: once per page life, not after a dismissal. */
export function noticeDue(update: UpdateInfo | null, dismissed: boolean, shown: boolean): boolean {
  return update !== null && !dismissed && !shown;
}
