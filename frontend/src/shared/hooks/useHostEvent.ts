import { useEffect, useRef } from 'react';
import { listen, type HostEvent } from '@/shared/lib/bridge';

/**
 * Subscribes to a host event while the calling view is shown. The latest handler
 * is always used, and a subscription that settles after the view went away is
 * released at once.
 */
export function useHostEvent<T>(event: string, handler: (event: HostEvent<T>) => void): void {
  const latest = useRef(handler);
  latest.current = handler;

  useEffect(() => {
    let active = true;
    let unlisten: (() => void) | null = null;
    listen<T>(event, (e) => {
      if (active) latest.current(e);
    })
      .then((fn) => {
        if (active) unlisten = fn;
        else fn();
      })
      .catch((err: unknown) => console.error('[Events] subscribe failed:', event, err));
    return () => {
      active = false;
      unlisten?.();
    };
  }, [event]);
}
