import { useEffect, useRef, useState } from 'react';
import { UnsavedDialog, type EditorTab } from '@/features/editor';
import { onCloseRequested } from '@/shared/lib/window';
import type { UnsavedDecision } from './projectWorkflow';
import { requestQuit } from './quitFlow';

/** Takes the main window's close and the menu's Quit, and asks the dirty-tab question for all tabs at once. */
export function QuitGuard() {
  const [files, setFiles] = useState<string[] | null>(null);
  const answer = useRef<((d: UnsavedDecision) => void) | null>(null);

  useEffect(() => {
    const ask = (tabs: EditorTab[]) =>
      new Promise<UnsavedDecision>((resolve) => {
        answer.current?.('cancel');
        answer.current = resolve;
        setFiles(tabs.map((tab) => tab.name));
      });
    const subscribed = onCloseRequested(() => void requestQuit(ask));
    return () => {
      void subscribed.then((stop) => stop());
      answer.current?.('cancel');
      answer.current = null;
    };
  }, []);

  const decide = (decision: UnsavedDecision) => {
    const resolve = answer.current;
    answer.current = null;
    setFiles(null);
    resolve?.(decision);
  };

  return (
    <UnsavedDialog
      open={files !== null}
      fileName={(files ?? []).join(', ')}
      onSaveAndClose={() => decide('save')}
      onDiscard={() => decide('discard')}
      onCancel={() => decide('cancel')}
    />
  );
}
