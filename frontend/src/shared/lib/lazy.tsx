// Code the first screen does not need comes as chunks: loaded on first use, and fetched in the
// background once the page is idle so that the first click does not wait for the network.
import { useEffect, useRef, useState, type ComponentType, type ReactNode } from 'react';

export interface LazyModule<M> {
  /** Starts the load (once) and resolves with the module; after a failed load the next call tries again. */
  load(): Promise<M>;
  /** The module once it has loaded, else undefined. */
  loaded(): M | undefined;
}

export function lazyModule<M>(importer: () => Promise<M>): LazyModule<M> {
  let pending: Promise<M> | null = null;
  let module: M | undefined;
  return {
    load() {
      pending ??= importer().then(
        (m) => (module = m),
        (err: unknown) => {
          pending = null;
          throw err;
        },
      );
      return pending;
    },
    loaded: () => module,
  };
}

/**
 * A component that draws `pick(module)` once the module is there, and nothing until then. A failed
 * load throws to the nearest error boundary; drawing it again (the boundary's retry) loads again.
 * It does not suspend: React holds back a suspended boundary's content for up to 300 ms after its
 * fallback, which a first click would wait for, while a state update draws the view at once.
 */
export function lazyView<M, P extends object>(
  module: LazyModule<M>,
  pick: (m: M) => ComponentType<P>,
): ComponentType<P> {
  function LazyView(props: P) {
    const m = module.loaded();
    const [failed, setFailed] = useState<{ error: unknown } | null>(null);
    const [, setArrived] = useState(false);
    // Asked while drawing, as a lazy component asks: the load starts before the commit.
    const pending = m || failed ? null : module.load();
    useEffect(() => {
      if (!pending) return;
      let live = true;
      pending.then(
        () => live && setArrived(true),
        (error: unknown) => live && setFailed({ error }),
      );
      return () => {
        live = false;
      };
    }, [pending]);
    if (failed) throw failed.error;
    // Already loaded (prefetched or drawn before): drawn at once.
    if (!m) return null;
    const View = pick(m);
    return <View {...props} />;
  }
  return LazyView;
}

/** Draws its children from the first time `when` holds on, so a dialog's code loads when it first opens. */
export function OnceShown({ when, children }: { when: boolean; children: ReactNode }) {
  const shown = useRef(false);
  if (when) shown.current = true;
  return shown.current ? children : null;
}

type IdleWindow = Window & { requestIdleCallback?: (cb: () => void, opts?: { timeout: number }) => number };

/**
 * Loads the modules one after another, each when the page is next idle, from the time `after`
 * settles on (the first screen on show, say); a failure is left for first use.
 */
export function prefetchWhenIdle(
  modules: readonly LazyModule<unknown>[],
  after: Promise<unknown> = Promise.resolve(),
): void {
  const w = window as IdleWindow;
  // WebKit has no idle callback: a short timer stands in, after the current work and its frame.
  const idle = (cb: () => void) =>
    w.requestIdleCallback ? w.requestIdleCallback(cb, { timeout: 2000 }) : setTimeout(cb, 50);
  const next = (i: number) => {
    if (i >= modules.length) return;
    idle(() => {
      modules[i].load().then(
        () => next(i + 1),
        () => next(i + 1),
      );
    });
  };
  const start = () => next(0);
  after.then(start, start);
}
