import { useCallback } from 'react';
import type { EditorTab } from '@/features/editor';
import { useQuestion } from '@/shared/hooks/useQuestion';
import type { UnsavedDecision } from './projectWorkflow';

/**
 * One open question about unsaved tabs: `ask` shows it for the tabs and resolves with the answer;
 * a question still open is answered "cancel" before the next one is asked, and on unmount.
 */
export function useUnsavedQuestion() {
  const { open, ask: askFor, answer } = useQuestion<string[], UnsavedDecision>('cancel');
  const ask = useCallback((tabs: EditorTab[]) => askFor(tabs.map((tab) => tab.name)), [askFor]);
  return { files: open, ask, decide: answer };
}
