import { Button } from '@/components/ui/button';
import { t } from '@/shared/i18n';
import { handleError } from '@/shared/lib/errors';
import { keepMineOverDisk, reloadTabFromDisk } from '../lib/followDisk';
import type { EditorTab } from '../store/editorSlice';

/** Over the code view: the active tab's file changed on the disk under its edits, or is gone. */
export function DiskBar({ tab }: { tab: EditorTab }) {
  if (tab.diskConflict) {
    return (
      <div
        data-testid="editor-disk-changed"
        role="alert"
        className="flex shrink-0 items-center gap-2 border-y border-m-border bg-m-bg-raised px-3 py-1 text-[11px] text-m-text-secondary"
      >
        <span className="font-medium text-m-text">{t('editorDiskChanged')}</span>
        <span className="min-w-0 flex-1">{t('editorDiskChangedDetail')}</span>
        <Button
          size="xs"
          variant="outline"
          data-testid="editor-disk-reload"
          onClick={() => reloadTabFromDisk(tab.key).catch((err: unknown) => handleError(err, t('failedToReadFile')))}
        >
          {t('editorDiskReload')}
        </Button>
        <Button size="xs" data-testid="editor-disk-keep" onClick={() => keepMineOverDisk(tab.key)}>
          {t('editorDiskKeepMine')}
        </Button>
      </div>
    );
  }
  if (tab.deletedOnDisk) {
    return (
      <div
        data-testid="editor-disk-deleted"
        role="status"
        className="shrink-0 border-y border-m-border bg-m-bg-raised px-3 py-1 text-[11px] text-m-text-secondary"
      >
        {t('editorDiskDeleted')}
      </div>
    );
  }
  return null;
}
