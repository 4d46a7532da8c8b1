import { useHostEvent } from '@/shared/hooks/useHostEvent';
import { useAppStore } from '@/store';

/** The back end's word that a connection's session ended: its status is read back at once. */
export const CONNECTION_CLOSED_EVENT = 'ssh-connection-closed';

/** Keeps the connections' status current while mounted (once, in the title bar's badge). */
export function useConnectionEvents() {
  useHostEvent(CONNECTION_CLOSED_EVENT, ({ payload }) => {
    if (typeof payload?.connectionId === 'string') void useAppStore.getState().sshRefreshStatus(payload.connectionId);
  });
}
