import { useEffect, useSyncExternalStore } from 'react';
import { toast } from 'sonner';
import { t } from '@/shared/i18n';
import { useAppStore } from '@/store';
import { updateChecker } from '../lib/checker';
import { CHECK_INTERVAL_MS, NOTICE_DURATION_MS, noticeDue, type CheckStatus } from '../lib/updateChecker';

export const OPEN_UPDATE_DIALOG_EVENT = 'moriv:open-update-dialog';

// Once per page life, however many checks find something.
let noticeShown = false;

/** Test hook: a fresh page life. */
export function resetUpdateNoticeForTests(): void {
  noticeShown = false;
  updateChecker.resetStatusForTests();
}

/** How the latest update check went. */
export function useUpdateCheckStatus(): CheckStatus {
  return useSyncExternalStore(updateChecker.subscribe, updateChecker.status);
}

/** Runs `start` at once; the answer cancels nothing. */
function startNow(start: () => void): () => void {
  start();
  return () => {};
}

/**
 * The page's update checker (use it once, in the root view): checks at start and every four
 * hours, and tells the learner once per page life that an update is ready. `startWhen` decides
 * when "at start" is (the root view: once its first screen is drawn, so that neither the updater's
 * code nor its check competes with the window's start); it answers a cancel.
 */
export function useUpdateChecker(startWhen: (start: () => void) => () => void = startNow) {
  const updateAvailable = useAppStore((s) => s.updateAvailable);
  const toastDismissed = useAppStore((s) => s.toastDismissed);
  const downloading = useAppStore((s) => s.downloading);
  const progress = useAppStore((s) => s.downloadProgress);

  useEffect(() => {
    let timer: ReturnType<typeof setInterval> | undefined;
    const cancel = startWhen(() => {
      void updateChecker.checkForUpdate();
      timer = setInterval(() => void updateChecker.checkForUpdate(), CHECK_INTERVAL_MS);
    });
    return () => {
      cancel();
      if (timer !== undefined) clearInterval(timer);
    };
  }, [startWhen]);

  useEffect(() => {
    if (!updateAvailable || !noticeDue(updateAvailable, toastDismissed, noticeShown)) return;
    noticeShown = true;
    toast(t('updateAvailable'), {
      description: `v${updateAvailable.version} ${t('updateReady')}`,
      duration: NOTICE_DURATION_MS,
      action: {
        label: t('viewDetails'),
        onClick: () => window.dispatchEvent(new Event(OPEN_UPDATE_DIALOG_EVENT)),
      },
      onDismiss: () => useAppStore.getState().setToastDismissed(true),
    });
  }, [updateAvailable, toastDismissed]);

  return {
    updateAvailable,
    downloading,
    progress,
    checkForUpdate: updateChecker.checkForUpdate,
    installUpdate: updateChecker.installUpdate,
  };
}
