import { useEffect, useRef, useState } from 'react';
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
import type { EditorTab } from '@/features/editor';
import { setUnsavedDecider, type UnsavedDecision } from './projectWorkflow';

/** The question asked before a project switch or close drops unsaved editor tabs. */
export function UnsavedProjectDialog() {
  const [files, setFiles] = useState<string[] | null>(null);
  const answer = useRef<((d: UnsavedDecision) => void) | null>(null);

  useEffect(() => {
    setUnsavedDecider(
      (tabs: EditorTab[]) =>
        new Promise<UnsavedDecision>((resolve) => {
          // A question still open is answered "cancel" before the next one is asked.
          answer.current?.('cancel');
          answer.current = resolve;
          setFiles(tabs.map((tab) => tab.name));
        }),
    );
    return () => {
      setUnsavedDecider(null);
      answer.current?.('cancel');
    };
  }, []);

  const decide = (decision: UnsavedDecision) => {
    const resolve = answer.current;
    answer.current = null;
    setFiles(null);
    resolve?.(decision);
  };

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
          <AlertDialogCancel onClick={() => decide('discard')}>{t('discardAndClose')}</AlertDialogCancel>
          <AlertDialogAction onClick={() => decide('save')}>{t('saveAll')}</AlertDialogAction>
        </AlertDialogFooter>
      </AlertDialogContent>
    </AlertDialog>
  );
}
