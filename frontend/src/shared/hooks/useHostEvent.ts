import { useEffect, useRef } from 'react';
import { listen, type HostEvent, type HostEventName } from '@/shared/lib/bridge';

/**
 * Subscribes to a host event while the calling view is shown (and `enabled`). The latest handler
 * is always used, and a subscription that settles after the view went away is released at once.
 * The one way a view subscribes; code outside views calls the bridge's typed `listen`.
 */
export function useHostEvent<E extends HostEventName>(
  event: E,
  handler: (event: HostEvent<E>) => void,
  enabled = true,
): void {
  const latest = useRef(handler);
  latest.current = handler;

  useEffect(() => {
    if (!enabled) return;
    let active = true;
    let unlisten: (() => void) | null = null;
    listen(event, (e) => {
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
  }, [event, enabled]);
}
