import { ssh } from '@/shared/lib/bridge';
import type { SshActiveConnection, SshAuthMethod } from '@/shared/lib/types';
import type { SliceCreator } from '@/store/types';

/** One pending password prompt; it never holds the password itself. */
export interface PasswordPromptInfo {
  username: string;
  host: string;
  port: number;
  authMethod: SshAuthMethod;
  resolve: (value: string | null) => void;
}

export interface SshSlice {
  /** the connection new terminal tabs open on, or null */
  activeConnectionId: string | null;
  activeConnections: SshActiveConnection[];
  passwordPrompt: PasswordPromptInfo | null;
  sshDisconnect: (connectionId: string) => Promise<void>;
}

export const createSshSlice: SliceCreator<SshSlice> = (set) => ({
  activeConnectionId: null,
  activeConnections: [],
  passwordPrompt: null,

  sshDisconnect: async (connectionId) => {
    try {
      await ssh.disconnect(connectionId);
    } catch {
      // The connection may be gone already; it leaves the page's lists all the same.
    }
    set((s) => ({
      activeConnections: s.activeConnections.filter((c) => c.id !== connectionId),
      activeConnectionId: s.activeConnectionId === connectionId ? null : s.activeConnectionId,
    }));
  },
});
