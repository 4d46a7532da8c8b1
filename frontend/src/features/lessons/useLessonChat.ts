import { useCallback, useEffect, useReducer, useRef, useState } from 'react';
import { useAppStore } from '@/store';
import { currentToken } from '@/shared/lib/api';
import { kindAndMessageOf } from '@/shared/lib/errors';
import { fetchLessonContent, fetchNextLesson, lessonAction } from './lib/api';
import { initialLessonChat, lessonChat, MENTOR_QUESTIONS, type LessonEvent } from './lib/lessonChat';
import type { MentorSend } from './lib/mentor';

/**
 * The lesson conversation of the signed-in learner: its state from `lessonChat`, and the
 * requests its steps make (the next lesson, the lesson, the mentor's answers, the saved quiz).
 */
export function useLessonChat(sendMentor: MentorSend) {
  const userId = useAppStore((s) => s.academyUser?.id ?? null);
  // undefined: still asking the hosted client; null: no session.
  const [token, setToken] = useState<string | null | undefined>(undefined);
  const [state, dispatchToView] = useReducer(lessonChat, initialLessonChat);
  // The same steps applied at once, for the requests' callbacks: a mentor may answer within
  // the click that asked it, before the page draws again.
  const latest = useRef(initialLessonChat);
  const dispatch = useCallback((event: LessonEvent) => {
    latest.current = lessonChat(latest.current, event);
    dispatchToView(event);
  }, []);
  const streamingRef = useRef(false);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  useEffect(() => {
    if (!userId) return;
    setToken(undefined);
    void currentToken().then((tk) => {
      if (alive.current) setToken(tk);
    });
  }, [userId]);

  const loadLesson = useCallback(
    async (moduleSlug: string, lessonSlug: string, tk: string) => {
      dispatch({ type: 'lessonAsked' });
      try {
        const data = await fetchLessonContent(moduleSlug, lessonSlug, tk);
        if (!alive.current) return;
        const l = data?.lesson;
        if (!l || typeof l !== 'object') throw new Error('the answer holds no lesson');
        void lessonAction(tk, 'startLesson', { moduleSlug, lessonSlug }).catch(() => undefined);
        dispatch({ type: 'lessonLoaded', lesson: l, quizResult: data.quizResult });
      } catch (err) {
        dispatch({ type: 'lessonFailed', error: kindAndMessageOf(err) });
      }
    },
    [dispatch],
  );

  const goNext = useCallback(
    async (tk: string, atStart: boolean) => {
      dispatch({ type: 'nextLessonAsked', atStart });
      try {
        const data = await fetchNextLesson(tk);
        if (!alive.current) return;
        if (data?.allComplete === true) dispatch({ type: 'allComplete', atStart });
        else if (data?.next) await loadLesson(data.next.moduleSlug, data.next.lessonSlug, tk);
      } catch {
        // Nothing to show: the conversation stays as it is.
      } finally {
        dispatch({ type: 'nextLessonSettled', atStart });
      }
    },
    [dispatch, loadLesson],
  );

  useEffect(() => {
    if (token === undefined) return;
    if (token === null) dispatch({ type: 'noSession' });
    else void goNext(token, true);
  }, [token, goNext, dispatch]);

  /** Sends to the mentor; resolves once the answer has ended (true) or was not started (false). */
  const ask = useCallback(
    async (text: string): Promise<boolean> => {
      const l = latest.current.lesson;
      if (!token || !l || streamingRef.current) return false;
      streamingRef.current = true;
      dispatch({ type: 'streamStarted' });
      const abort = new AbortController();
      let ended = false;
      const end = (event: 'streamDone' | 'streamFailed' | 'streamEnded' | { type: 'streamError'; message: string }) => {
        streamingRef.current = false;
        dispatch(typeof event === 'string' ? { type: event } : event);
      };
      try {
        await sendMentor(
          text,
          token,
          {
            onText: (piece) => dispatch({ type: 'streamText', piece }),
            onThinking: () => undefined,
            onDone: () => {
              if (ended) return;
              ended = true;
              end('streamDone');
              if (latest.current.phase === 'learning')
                setTimeout(() => alive.current && dispatch({ type: 'offerAfterExplanation' }), 800);
            },
            onError: (message) => {
              if (ended) return;
              ended = true;
              end({ type: 'streamError', message });
            },
          },
          { moduleSlug: l.moduleSlug, lessonSlug: l.slug },
          abort.signal,
        );
      } catch (err) {
        if (!ended) {
          ended = true;
          console.warn('[LessonChat] mentor request failed:', err);
          end('streamFailed');
        }
      }
      if (!ended) end('streamEnded');
      return true;
    },
    [token, sendMentor, dispatch],
  );

  const onAction = useCallback(
    (value: string) => {
      if (!token || !latest.current.lesson) return;
      dispatch({ type: 'action', value });
      const question = MENTOR_QUESTIONS[value];
      if (question) void ask(question);
      else if (value === 'next_lesson') void goNext(token, false);
    },
    [token, ask, goNext, dispatch],
  );

  const onQuizComplete = useCallback(
    (score: number, total: number) => {
      const l = latest.current.lesson;
      if (token && l)
        void lessonAction(token, 'saveQuiz', {
          moduleSlug: l.moduleSlug,
          lessonSlug: l.slug,
          score,
          total,
          answers: {},
        }).catch(() => undefined);
      dispatch({ type: 'quizCompleted', score, total });
    },
    [token, dispatch],
  );

  const onSubmitArtifact = useCallback(
    async (text: string) => {
      dispatch({ type: 'artifactSubmitted', text });
      await ask(text);
      dispatch({ type: 'artifactSent' });
    },
    [ask, dispatch],
  );

  /** A question typed by the learner; none while an answer is on its way. */
  const onSend = useCallback(
    (text: string) => {
      dispatch({ type: 'userSent', text });
      void ask(text);
    },
    [ask, dispatch],
  );

  return { userId, token, state, onAction, onQuizComplete, onSubmitArtifact, onSend };
}
