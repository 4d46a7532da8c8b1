import { useEffect } from 'react';
import { listen } from '@/shared/lib/bridge';
import { useAppStore } from '@/store';

/** The back end's word that a connection's session ended: its status is read back at once. */
export const CONNECTION_CLOSED_EVENT = 'ssh-connection-closed';

/** Keeps the connections' status current while mounted (once, in the title bar's badge). */
export function useConnectionEvents() {
  useEffect(() => {
    const sub = listen<{ connectionId: string }>(CONNECTION_CLOSED_EVENT, ({ payload }) => {
      if (typeof payload?.connectionId === 'string') void useAppStore.getState().sshRefreshStatus(payload.connectionId);
    });
    return () => {
      void sub.then((unlisten) => unlisten()).catch(() => {});
    };
  }, []);
}
