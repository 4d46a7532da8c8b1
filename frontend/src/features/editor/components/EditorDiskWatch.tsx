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
import { useQuestion } from '@/shared/hooks/useQuestion';
import { t } from '@/shared/i18n';
import { useHostEvent } from '@/shared/hooks/useHostEvent';
import { useAppStore } from '@/store';
import { checkOpenTabs, setOverwriteAsker, type OverwriteChoice } from '../lib/followDisk';

/**
 * While editor tabs are open, they look at their files on the folder watcher's "fs-changed" and
 * when the window gets the focus back. On the page with the workspace, whatever the mode, so a
 * save from anywhere (the quit question's included) has its question shown.
 */
export function EditorDiskWatch() {
  const hasTabs = useAppStore((s) => s.editorTabs.length > 0);
  const { open, ask, answer } = useQuestion<string, OverwriteChoice>('cancel');

  useEffect(() => {
    setOverwriteAsker(ask);
    return () => setOverwriteAsker(null);
  }, [ask]);

  useEffect(() => {
    if (!hasTabs) return;
    const onFocus = () => void checkOpenTabs('focus');
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, [hasTabs]);
  useHostEvent('fs-changed', () => void checkOpenTabs('event'), hasTabs);

  return (
    <AlertDialog open={open !== null} onOpenChange={(next) => !next && answer('cancel')}>
      <AlertDialogContent size="sm" data-testid="overwrite-dialog">
        <AlertDialogHeader>
          <AlertDialogTitle>{t('editorDiskChanged')}</AlertDialogTitle>
          <AlertDialogDescription>{t('editorDiskSaveQuestion').replace('{}', open ?? '')}</AlertDialogDescription>
        </AlertDialogHeader>
        <AlertDialogFooter>
          <AlertDialogCancel onClick={() => answer('cancel')}>{t('editorDiskCancel')}</AlertDialogCancel>
          <AlertDialogAction variant="outline" onClick={() => answer('reload')}>
            {t('editorDiskReload')}
          </AlertDialogAction>
          <AlertDialogAction onClick={() => answer('overwrite')}>{t('editorDiskOverwrite')}</AlertDialogAction>
        </AlertDialogFooter>
      </AlertDialogContent>
    </AlertDialog>
  );
}
