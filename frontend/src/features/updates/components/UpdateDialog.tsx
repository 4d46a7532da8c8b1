import { Button } from '@/components/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from '@/components/ui/dialog';
import { t } from '@/shared/i18n';
import { APP_VERSION } from '@/shared/lib/constants';
import { useAppStore } from '@/store';
import { useUpdateCheckStatus } from '../hooks/useUpdateChecker';
import { updateChecker } from '../lib/checker';

/**
 * The update dialog: "up to date" (or still checking, or why the check failed), or the offered
 * version with its notes and an install button.
 */
export function UpdateDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const update = useAppStore((s) => s.updateAvailable);
  const downloading = useAppStore((s) => s.downloading);
  const progress = useAppStore((s) => s.downloadProgress);
  const check = useUpdateCheckStatus();

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="max-w-[420px] gap-5 sm:max-w-[420px]" data-testid="update-dialog">
        {update === null ? (
          <>
            <DialogHeader>
              {check.state === 'failed' ? (
                <>
                  <DialogTitle>{t('updateCheckFailed')}</DialogTitle>
                  <DialogDescription data-testid="update-check-error" className="break-words">
                    {check.reason}
                  </DialogDescription>
                </>
              ) : (
                <>
                  <DialogTitle>
                    {t(check.state === 'checking' ? 'checkingForUpdates' : 'noUpdatesAvailable')}
                  </DialogTitle>
                  <DialogDescription>Moriv v{APP_VERSION}</DialogDescription>
                </>
              )}
            </DialogHeader>
            <div className="flex justify-end">
              <Button variant="ghost" onClick={() => onOpenChange(false)}>
                {t('close')}
              </Button>
            </div>
          </>
        ) : (
          <>
            <DialogHeader>
              <DialogTitle>{t('updateAvailable')}</DialogTitle>
              <DialogDescription>Moriv v{update.version}</DialogDescription>
            </DialogHeader>
            <div className="flex items-center justify-between text-xs">
              <span className="text-m-text-secondary">
                {t('currentVersion')}: v{update.currentVersion}
              </span>
              <span className="text-m-accent">→ v{update.version}</span>
            </div>
            {update.body && (
              <div className="flex flex-col gap-2">
                <span className="text-[11px] font-medium tracking-wide text-m-text-tertiary uppercase">
                  {t('whatsNew')}
                </span>
                <div
                  data-testid="update-notes"
                  className="max-h-[200px] overflow-y-auto rounded-md border border-m-border bg-m-bg-surface p-3 text-xs whitespace-pre-wrap text-m-text-secondary"
                >
                  {update.body}
                </div>
              </div>
            )}
            {downloading && (
              <div className="flex flex-col gap-1.5">
                <div className="h-1 w-full overflow-hidden rounded-full bg-m-bg-raised">
                  <div
                    role="progressbar"
                    aria-valuenow={progress}
                    aria-valuemin={0}
                    aria-valuemax={100}
                    className="h-full bg-m-accent transition-[width] duration-300"
                    style={{ width: `${progress}%` }}
                  />
                </div>
                <span className="text-[11px] text-m-text-tertiary">{progress}%</span>
              </div>
            )}
            <div className="flex justify-end gap-2">
              <Button variant="ghost" disabled={downloading} onClick={() => onOpenChange(false)}>
                {t('remindLater')}
              </Button>
              <Button
                disabled={downloading}
                className="bg-m-accent text-white hover:bg-m-accent-dark"
                onClick={() => void updateChecker.installUpdate()}
              >
                {downloading ? `${t('downloading')}...` : t('updateNow')}
              </Button>
            </div>
          </>
        )}
      </DialogContent>
    </Dialog>
  );
}
