// One way for the page to ask the user: a question that is open at most once at a time,
// whose asker waits for the answer while a view shows it.

export interface Question<Q, A> {
  /** Opens the question and resolves with its answer; one still open is answered the fallback first. */
  ask: (question: Q) => Promise<A>;
  /** Answers the open question; does nothing when none is open. */
  answer: (value: A) => void;
  /** The open question, or null. */
  current: () => Q | null;
  /** Calls `listener` whenever a question opens or closes; gives the unsubscribe. */
  subscribe: (listener: () => void) => () => void;
}

/**
 * A question answered `fallback` when it is replaced by the next one, and, with `timeoutMs`,
 * when it stays unanswered that long (the answer of the question that timed out only).
 */
export function createQuestion<Q, A>(fallback: A, timeoutMs?: number): Question<Q, A> {
  let open: { question: Q; resolve: (value: A) => void } | null = null;
  const listeners = new Set<() => void>();
  const changed = () => listeners.forEach((listener) => listener());

  const answer = (value: A) => {
    const asked = open;
    if (!asked) return;
    open = null;
    changed();
    asked.resolve(value);
  };

  const ask = (question: Q) => {
    answer(fallback);
    return new Promise<A>((resolve) => {
      const timer =
        timeoutMs === undefined ? undefined : setTimeout(() => open === entry && answer(fallback), timeoutMs);
      const entry = {
        question,
        resolve: (value: A) => {
          clearTimeout(timer);
          resolve(value);
        },
      };
      open = entry;
      changed();
    });
  };

  return {
    ask,
    answer,
    current: () => open?.question ?? null,
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
