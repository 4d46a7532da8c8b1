import { ssh } from '@/shared/lib/bridge';
import type {
  ActiveForward,
  SavedSshConnection,
  SshActiveConnection,
  SshAuthMethod,
  SshConnectionConfig,
} from '@/shared/lib/types';
import { createQuestion } from '@/shared/lib/question';
import type { SliceCreator } from '@/store/types';

/** An unanswered prompt closes by itself after this long, ending its connect attempt. */
export const PROMPT_TIMEOUT_MS = 300_000;

/** One pending password prompt; it never holds the password itself. */
export interface PasswordPromptInfo {
  username: string;
  host: string;
  port: number;
  authMethod: SshAuthMethod;
}

/** A server key that known_hosts does not hold yet, waiting for the learner's word. */
export interface HostKeyPromptInfo {
  host: string;
  port: number;
  fingerprint: string;
}

export interface SshSlice {
  /** the connection new terminal tabs open on, or null */
  activeConnectionId: string | null;
  activeConnections: SshActiveConnection[];
  savedConnections: SavedSshConnection[];
  activeForwards: ActiveForward[];
  sshConnecting: boolean;
  passwordPrompt: PasswordPromptInfo | null;
  hostKeyPrompt: HostKeyPromptInfo | null;
  sshConnect: (
    config: SshConnectionConfig,
    password?: string | null,
    hostKeyFingerprint?: string | null,
  ) => Promise<SshActiveConnection>;
  sshDisconnect: (connectionId: string) => Promise<void>;
  sshSetActive: (connectionId: string | null) => void;
  /** Reads a connection's status back after the back end saw its session end. */
  sshRefreshStatus: (connectionId: string) => Promise<void>;
  sshLoadSaved: () => Promise<void>;
  sshSaveConnection: (config: SshConnectionConfig) => Promise<void>;
  sshDeleteSaved: (id: string) => Promise<void>;
  sshPromptPassword: (
    config: Pick<SshConnectionConfig, 'username' | 'host' | 'port' | 'authMethod'>,
  ) => Promise<string | null>;
  sshResolvePassword: (value: string | null) => void;
  sshPromptHostKey: (key: { host: string; port: number; fingerprint: string }) => Promise<boolean>;
  sshResolveHostKey: (trusted: boolean) => void;
  sshStartForward: (
    connectionId: string,
    localPort: number,
    remotePort: number,
    remoteHost?: string | null,
  ) => Promise<void>;
  sshStopForward: (forwardId: string) => Promise<void>;
  sshRefreshForwards: () => Promise<void>;
}

export const createSshSlice: SliceCreator<SshSlice> = (set, get) => {
  // The open prompts are shown from the store; the answers wait in the questions.
  const passwordQuestion = createQuestion<PasswordPromptInfo, string | null>(null, PROMPT_TIMEOUT_MS);
  const hostKeyQuestion = createQuestion<HostKeyPromptInfo, boolean>(false, PROMPT_TIMEOUT_MS);
  passwordQuestion.subscribe(() => set({ passwordPrompt: passwordQuestion.current() }));
  hostKeyQuestion.subscribe(() => set({ hostKeyPrompt: hostKeyQuestion.current() }));
  return {
    activeConnectionId: null,
    activeConnections: [],
    savedConnections: [],
    activeForwards: [],
    sshConnecting: false,
    passwordPrompt: null,
    hostKeyPrompt: null,

    sshConnect: async (config, password, hostKeyFingerprint) => {
      set({ sshConnecting: true });
      try {
        const conn = await ssh.connect(config, password ?? null, hostKeyFingerprint ?? null);
        set((s) => ({
          activeConnections: [...s.activeConnections.filter((c) => c.id !== conn.id), conn],
          activeConnectionId: conn.id,
          sshConnecting: false,
        }));
        return conn;
      } catch (err) {
        set({ sshConnecting: false });
        throw err;
      }
    },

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

    sshSetActive: (connectionId) => set({ activeConnectionId: connectionId }),

    sshRefreshStatus: async (connectionId) => {
      let status: SshActiveConnection['status'];
      let fresh: SshActiveConnection | null = null;
      try {
        fresh = await ssh.connectionStatus(connectionId);
        status = fresh.status;
      } catch {
        // Not registered any more: whatever ended it, it is no longer live.
        status = 'disconnected';
      }
      // A connect under the same id may have answered meanwhile: only the entry of that very
      // connection, the one the back end answered for, takes the new status.
      set((s) => ({
        activeConnections: s.activeConnections.map((c) =>
          c.id === connectionId && (fresh === null || c.connectedAt === fresh.connectedAt) ? { ...c, status } : c,
        ),
      }));
    },

    sshLoadSaved: async () => {
      try {
        set({ savedConnections: (await ssh.savedConnections.list()) ?? [] });
      } catch (err) {
        console.error('[SSH] load saved:', err);
      }
    },

    sshSaveConnection: async (config) => {
      await ssh.savedConnections.save(config);
      await get().sshLoadSaved();
    },

    sshDeleteSaved: async (id) => {
      await ssh.savedConnections.delete(id);
      set((s) => ({ savedConnections: s.savedConnections.filter((c) => c.id !== id) }));
    },

    sshPromptPassword: (config) =>
      passwordQuestion.ask({
        username: config.username,
        host: config.host,
        port: config.port,
        authMethod: config.authMethod,
      }),
    sshResolvePassword: (value) => passwordQuestion.answer(value),
    sshPromptHostKey: (key) => hostKeyQuestion.ask({ ...key }),
    sshResolveHostKey: (trusted) => hostKeyQuestion.answer(trusted),

    sshStartForward: async (connectionId, localPort, remotePort, remoteHost) => {
      await ssh.startForward(connectionId, localPort, remotePort, remoteHost ?? null);
      await get().sshRefreshForwards();
    },

    sshStopForward: async (forwardId) => {
      await ssh.stopForward(forwardId);
      set((s) => ({ activeForwards: s.activeForwards.filter((f) => f.id !== forwardId) }));
    },

    sshRefreshForwards: async () => {
      try {
        set({ activeForwards: (await ssh.listForwards()) ?? [] });
      } catch (err) {
        console.error('[SSH] refresh forwards:', err);
      }
    },
  };
};
