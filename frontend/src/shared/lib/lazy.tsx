// Code the first screen does not need comes as chunks: loaded on first use, and fetched in the
// background once the page is idle so that the first click does not wait for the network.
// Fetched is not run: a chunk that has run keeps its code and objects in the page for good.
import { lazy, useRef, type ComponentType, type ReactNode } from 'react';

export interface LazyModule<M> {
  /** Starts the load (once) and resolves with the module; after a failed load the next call tries again. */
  load(): Promise<M>;
  /** The module once it has loaded, else undefined. */
  loaded(): M | undefined;
  /** Its source file as the build's list of chunk files names it, for fetching it ahead. */
  readonly source?: string;
}

export function lazyModule<M>(importer: () => Promise<M>, source?: string): LazyModule<M> {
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
    source,
  };
}

/**
 * A component that draws `pick(module)` once the module is there and suspends until then. A failed
 * load throws to the nearest error boundary; drawing it again (the boundary's retry) loads again.
 */
export function lazyView<M, P extends object>(
  module: LazyModule<M>,
  pick: (m: M) => ComponentType<P>,
): ComponentType<P> {
  const suspending = () =>
    lazy(() =>
      module.load().then(
        (m) => ({ default: pick(m) }),
        (err: unknown) => {
          Pending = suspending();
          throw err;
        },
      ),
    );
  let Pending = suspending();
  function LazyView(props: P) {
    // Already loaded (prefetched): drawn at once, without a pass through the Suspense fallback.
    const m = module.loaded();
    const View = m ? pick(m) : Pending;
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

// Takes the items one after another, each when the page is next idle, from the time `after`
// settles on; a step's failure does not stop the rest.
function eachWhenIdle<T>(items: readonly T[], step: (item: T) => Promise<unknown>, after: Promise<unknown>): void {
  const w = window as IdleWindow;
  // WebKit has no idle callback: a short timer stands in, after the current work and its frame.
  const idle = (cb: () => void) =>
    w.requestIdleCallback ? w.requestIdleCallback(cb, { timeout: 2000 }) : setTimeout(cb, 50);
  const next = (i: number) => {
    if (i >= items.length) return;
    idle(() => {
      step(items[i]).then(
        () => next(i + 1),
        () => next(i + 1),
      );
    });
  };
  const start = () => next(0);
  after.then(start, start);
}

/**
 * Loads the modules one after another, each when the page is next idle, from the time `after`
 * settles on (the first screen on show, say); a failure is left for first use.
 */
export function prefetchWhenIdle(
  modules: readonly LazyModule<unknown>[],
  after: Promise<unknown> = Promise.resolve(),
): void {
  eachWhenIdle(modules, (m) => m.load(), after);
}

/** A chunk in the build's list (Vite's manifest), by source file. */
export interface ChunkEntry {
  file: string;
  isEntry?: boolean;
  imports?: string[];
  css?: string[];
}
export type ChunkFiles = Record<string, ChunkEntry>;

/**
 * The files a module's chunk needs that the entry has not brought: its own, those it imports
 * (and they import), and its style sheets, each once. Unknown sources have none.
 */
export function chunkFilesOf(list: ChunkFiles, source: string): { scripts: string[]; styles: string[] } {
  const scripts: string[] = [];
  const styles = new Set<string>();
  const seen = new Set<string>();
  const visit = (key: string) => {
    const entry = list[key];
    if (!entry || entry.isEntry || seen.has(key)) return;
    seen.add(key);
    scripts.push(entry.file);
    for (const css of entry.css ?? []) styles.add(css);
    for (const dep of entry.imports ?? []) visit(dep);
  };
  visit(source);
  return { scripts, styles: [...styles] };
}

/** The build writes its list of chunk files beside the page (see vite.config.ts). */
export const CHUNK_FILES_URL = '/chunk-files.json';

function fetchChunkFiles(): Promise<ChunkFiles | null> {
  return fetch(CHUNK_FILES_URL).then(
    (r) => (r.ok ? (r.json() as Promise<ChunkFiles>) : null),
    () => null,
  );
}

/**
 * Fetches the modules' files one module after another, each when the page is next idle, from the
 * time `after` settles on, without running them: the first use then finds them in the page's
 * cache. Without a list of chunk files (development, tests) nothing is fetched.
 */
export function preloadWhenIdle(
  modules: readonly LazyModule<unknown>[],
  after: Promise<unknown> = Promise.resolve(),
  list: () => Promise<ChunkFiles | null> = fetchChunkFiles,
): void {
  let files: Promise<ChunkFiles | null> | null = null;
  const added = new Set<string>();
  const link = (href: string, rel: string, as?: string) => {
    if (added.has(href)) return;
    added.add(href);
    const el = document.createElement('link');
    el.rel = rel;
    if (as) el.setAttribute('as', as);
    el.href = href;
    document.head.appendChild(el);
  };
  eachWhenIdle(
    modules,
    async (m) => {
      if (!m.source || m.loaded()) return;
      files ??= list();
      const found = await files;
      if (!found) return;
      const { scripts, styles } = chunkFilesOf(found, m.source);
      for (const s of scripts) link(`/${s}`, 'modulepreload');
      for (const s of styles) link(`/${s}`, 'preload', 'style');
    },
    after,
  );
}
