import { useEffect } from 'react';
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
import { setUnsavedDecider } from './projectWorkflow';
import { useUnsavedQuestion } from './useUnsavedQuestion';

/** The question asked before a project switch or close drops unsaved editor tabs. */
export function UnsavedProjectDialog() {
  const { files, ask, decide } = useUnsavedQuestion();

  useEffect(() => {
    setUnsavedDecider(ask);
    return () => setUnsavedDecider(null);
  }, [ask]);

  return (
    <AlertDialog open={files !== null} onOpenChange={(open) => !open && decide('cancel')}>
      <AlertDialogContent size="sm">
        <AlertDialogHeader>
          <AlertDialogTitle>{t('unsavedChanges')}</AlertDialogTitle>
          <AlertDialogDescription>{t('unsavedChangesInFiles')}</AlertDialogDescription>
        </AlertDialogHeader>
        <ul className="text-[12px] font-medium text-m-text">
          {(files ?? []).map((name, i) => (
            <li key={`${name}-${i}`} className="truncate">
              {name}
            </li>
          ))}
        </ul>
        <AlertDialogFooter>
          <AlertDialogCancel onClick={() => decide('cancel')}>{t('cancelClose')}</AlertDialogCancel>
          <AlertDialogAction variant="outline" onClick={() => decide('discard')}>
            {t('discardAndClose')}
          </AlertDialogAction>
          <AlertDialogAction onClick={() => decide('save')}>{t('saveAll')}</AlertDialogAction>
        </AlertDialogFooter>
      </AlertDialogContent>
    </AlertDialog>
  );
}
