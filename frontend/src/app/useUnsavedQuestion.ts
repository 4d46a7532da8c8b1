import { useCallback, useEffect, useRef, useState } from 'react';
import type { EditorTab } from '@/features/editor';
import type { UnsavedDecision } from './projectWorkflow';

/**
 * One open question about unsaved tabs: `ask` shows it for the tabs and resolves with the answer;
 * a question still open is answered "cancel" before the next one is asked, and on unmount.
 */
export function useUnsavedQuestion() {
  const [files, setFiles] = useState<string[] | null>(null);
  const answer = useRef<((d: UnsavedDecision) => void) | null>(null);

  const ask = useCallback(
    (tabs: EditorTab[]) =>
      new Promise<UnsavedDecision>((resolve) => {
        answer.current?.('cancel');
        answer.current = resolve;
        setFiles(tabs.map((tab) => tab.name));
      }),
    [],
  );

  const decide = useCallback((decision: UnsavedDecision) => {
    const resolve = answer.current;
    answer.current = null;
    setFiles(null);
    resolve?.(decision);
  }, []);

  useEffect(
    () => () => {
      answer.current?.('cancel');
      answer.current = null;
    },
    [],
  );

  return { files, ask, decide };
}
