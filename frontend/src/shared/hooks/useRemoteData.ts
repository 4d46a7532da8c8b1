import { useCallback, useEffect, useRef, useState } from 'react';
import { messageOf } from '@/shared/lib/errors';

/** What a screen loaded from a remote service, and how that load stands. */
export interface RemoteData<T> {
  /** the last answer; undefined until one arrived */
  data: T | undefined;
  /** a load is on its way (true before the first one starts, too) */
  loading: boolean;
  /** the last load's failure, kept until an answer arrives */
  error: string | null;
  /** some load has ended since the screen came: a later one keeps what is shown */
  settled: boolean;
  /** asks again; only this newest request's answer will count */
  reload: () => void;
  /** changes the data in place, as after a local edit the service confirmed */
  setData: (update: (data: T | undefined) => T | undefined) => void;
}

interface State<T> {
  data: T | undefined;
  loading: boolean;
  error: string | null;
  settled: boolean;
}

/**
 * Loads with `load` when the screen comes and whenever `load` changes (pass a memoised
 * function); null loads nothing. Only the newest request's answer is taken: an earlier
 * request's late answer, or one after the screen went away, is dropped. A load that gives
 * undefined had nothing to answer (no session), and what is shown stays. A failure keeps
 * the data, sets the error and, with `logAs`, goes to the console under that label.
 */
export function useRemoteData<T>(load: (() => Promise<T | undefined>) | null, logAs?: string): RemoteData<T> {
  const [state, setState] = useState<State<T>>({ data: undefined, loading: true, error: null, settled: false });
  const latest = useRef(0);

  const reload = useCallback(() => {
    const seq = ++latest.current;
    if (!load) {
      setState((s) => ({ ...s, loading: false, settled: true }));
      return;
    }
    setState((s) => (s.loading ? s : { ...s, loading: true }));
    load().then(
      (answer) => {
        if (seq !== latest.current) return;
        setState((s) =>
          answer === undefined
            ? { ...s, loading: false, settled: true }
            : { data: answer, loading: false, error: null, settled: true },
        );
      },
      (err: unknown) => {
        if (logAs) console.error(logAs, err);
        if (seq !== latest.current) return;
        setState((s) => ({ ...s, loading: false, error: messageOf(err), settled: true }));
      },
    );
  }, [load, logAs]);

  useEffect(() => {
    reload();
    return () => {
      // The screen went away or asks anew: an answer still on its way is dropped.
      // `latest` counts loads, not a rendered node: the cleanup means to bump the value it holds then.
      // eslint-disable-next-line react-hooks/exhaustive-deps
      latest.current++;
    };
  }, [reload]);

  const setData = useCallback((update: (data: T | undefined) => T | undefined) => {
    setState((s) => ({ ...s, data: update(s.data) }));
  }, []);

  return { ...state, reload, setData };
}
