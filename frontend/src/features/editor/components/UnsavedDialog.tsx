import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from '@/components/ui/alert-dialog';
import { t } from '@/shared/i18n';

interface UnsavedDialogProps {
  open: boolean;
  fileName: string;
  onSaveAndClose: () => void;
  onDiscard: () => void;
  onCancel: () => void;
}

/** Asked before a tab with unsaved changes closes. Escape cancels; a click outside does nothing. */
export function UnsavedDialog({ open, fileName, onSaveAndClose, onDiscard, onCancel }: UnsavedDialogProps) {
  return (
    <AlertDialog open={open} onOpenChange={(next) => !next && onCancel()}>
      <AlertDialogContent size="sm" data-testid="unsaved-dialog">
        <AlertDialogHeader>
          <AlertDialogTitle>{t('unsavedChanges')}</AlertDialogTitle>
          <AlertDialogDescription className="font-medium text-m-text">{fileName}</AlertDialogDescription>
        </AlertDialogHeader>
        <AlertDialogFooter>
          <AlertDialogCancel onClick={onCancel}>{t('cancelClose')}</AlertDialogCancel>
          <AlertDialogAction variant="outline" onClick={onDiscard}>
            {t('discardAndClose')}
          </AlertDialogAction>
          <AlertDialogAction onClick={onSaveAndClose}>{t('saveAndClose')}</AlertDialogAction>
        </AlertDialogFooter>
      </AlertDialogContent>
    </AlertDialog>
  );
}
