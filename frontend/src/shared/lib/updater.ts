import { invoke, listen } from './bridge';

/** What the host's check gives when a newer version is offered. */
export interface UpdateHandle {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: Record<string, unknown>;
}

/** Download progress, in the order the host sends it. */
export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished'; data: Record<string, never> };

const PROGRESS_EVENT = 'updater://download-progress';

/** Asks the update endpoint; null when there is no newer version. */
export const checkUpdate = () => invoke<UpdateHandle | null>('plugin:updater|check', {});

/**
 * Downloads and verifies the offered file. Progress of this download (and no other) goes to
 * `onEvent`; the subscription is in place before the download starts and gone when it ends.
 */
export async function downloadUpdate(rid: number, onEvent: (event: DownloadEvent) => void): Promise<void> {
  const unlisten = await listen(PROGRESS_EVENT, ({ payload }) => {
    if (payload?.rid === rid) onEvent({ event: payload.event, data: payload.data } as DownloadEvent);
  });
  try {
    await invoke<null>('plugin:updater|download', { rid });
  } finally {
    unlisten();
  }
}

/** Puts the downloaded file in place of the program. */
export const installDownloadedUpdate = (rid: number) => invoke<null>('plugin:updater|install', { rid });

/** Starts the program anew (after an install, the new one). */
export const relaunch = () => invoke<null>('plugin:process|restart', {});
