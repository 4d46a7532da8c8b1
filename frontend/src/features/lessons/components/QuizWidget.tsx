import { useEffect, useRef, useState } from 'react';
import type { QuizQuestion } from '../lib/api';

export function QuizWidget({
  questions,
  onComplete,
}: {
  questions: QuizQuestion[];
  onComplete: (score: number, total: number) => void;
}) {
  const [index, setIndex] = useState(0);
  const [chosen, setChosen] = useState<number | null>(null);
  const [showExplanation, setShowExplanation] = useState(false);
  const score = useRef(0);
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  useEffect(() => () => timers.current.forEach(clearTimeout), []);
  const q = questions[index];
  if (!q) return null;
  const options = Array.isArray(q.options) ? q.options : [];

  function choose(i: number) {
    if (chosen !== null) return;
    setChosen(i);
    if (i === q.correctIndex) score.current += 1;
    timers.current.push(
      setTimeout(() => {
        setShowExplanation(true);
        timers.current.push(
          setTimeout(() => {
            if (index + 1 < questions.length) {
              setIndex(index + 1);
              setChosen(null);
              setShowExplanation(false);
            } else {
              onComplete(score.current, questions.length);
            }
          }, 1500),
        );
      }, 400),
    );
  }

  return (
    <div data-testid="quiz" className="rounded-xl border border-m-border p-3 text-[13px]">
      <div className="text-[11px] text-m-text-dim">
        Вопрос {index + 1} из {questions.length}
      </div>
      <div className="my-2 text-m-text">{q.question}</div>
      <div className="flex flex-col gap-1">
        {options.map((o, i) => {
          const state = chosen === null ? '' : i === q.correctIndex ? 'correct' : i === chosen ? 'wrong' : '';
          return (
            <button
              key={i}
              type="button"
              disabled={chosen !== null}
              data-state={state || undefined}
              onClick={() => choose(i)}
              className={`rounded-md border px-3 py-1.5 text-left ${
                state === 'correct'
                  ? 'border-green-500 text-green-300'
                  : state === 'wrong'
                    ? 'border-red-500 text-red-300'
                    : 'border-m-border text-m-text'
              }`}
            >
              {state === 'correct' ? '✓ ' : state === 'wrong' ? '✗ ' : ''}
              {o}
            </button>
          );
        })}
      </div>
      {showExplanation && q.explanation && (
        <div data-testid="quiz-explanation" className="mt-2 text-[12px] text-m-text-secondary">
          {q.explanation}
        </div>
      )}
    </div>
  );
}
