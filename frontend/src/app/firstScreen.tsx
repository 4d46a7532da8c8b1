// What the first screen does not need (the notification host, say) mounts once it is drawn, so
// the window shows without waiting for it.
import { type ReactNode, useSyncExternalStore } from 'react';

let drawn = false;
const listeners = new Set<() => void>();

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** Called once the first screen has been drawn; later calls do nothing. */
export function markFirstScreenDrawn(): void {
  if (drawn) return;
  drawn = true;
  for (const listener of [...listeners]) listener();
}

/** Runs `run` once the first screen is drawn (at once when it is); answers a cancel. */
export function afterFirstScreen(run: () => void): () => void {
  if (drawn) {
    run();
    return () => {};
  }
  const stop = subscribe(() => {
    stop();
    run();
  });
  return stop;
}

/** Draws its children from the first screen's drawing on. */
export function AfterFirstScreen({ children }: { children: ReactNode }) {
  const shown = useSyncExternalStore(subscribe, () => drawn);
  return shown ? children : null;
}
