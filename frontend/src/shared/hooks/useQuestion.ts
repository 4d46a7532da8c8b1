import { useEffect, useState, useSyncExternalStore } from 'react';
import { createQuestion, type Question } from '@/shared/lib/question';

/**
 * A question owned by the calling view: `open` is what it shows, `ask` opens it for an asker,
 * `answer` closes it. A question still open when the view goes is answered the fallback.
 */
export function useQuestion<Q, A>(
  fallback: A,
): { open: Q | null; ask: Question<Q, A>['ask']; answer: Question<Q, A>['answer'] } {
  const [question] = useState(() => createQuestion<Q, A>(fallback));
  const open = useSyncExternalStore(question.subscribe, question.current);
  useEffect(() => () => question.answer(fallback), [question, fallback]);
  return { open, ask: question.ask, answer: question.answer };
}
