// What the first screen does not need (the notification host, say) mounts once it is drawn, so
// the window shows without waiting for it.
import { type ReactNode, useSyncExternalStore } from 'react';

let drawn = false;
const listeners = new Set<() => void>();

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Called once the first screen has been drawn; later calls do nothing. */
export function markFirstScreenDrawn(): void {
  if (drawn) return;
  drawn = true;
  for (const listener of [...listeners]) listener();
}

/** After the frame that draws the current state: the next task once that frame has run. */
export function afterNextFrame(run: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  if (typeof requestAnimationFrame !== 'function') {
    timer = setTimeout(run, 0);
    return () => clearTimeout(timer);
  }
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(run, 0);
  });
  return () => {
    cancelAnimationFrame(frame);
    if (timer !== undefined) clearTimeout(timer);
  };
}

/** Draws its children from the first screen's drawing on. */
export function AfterFirstScreen({ children }: { children: ReactNode }) {
  const shown = useSyncExternalStore(subscribe, () => drawn);
  return shown ? children : null;
}
