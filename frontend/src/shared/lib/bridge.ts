// The one place where the page talks to the desktop host: the transport `invoke`,
// the page's grouping of the generated command wrappers (contract.gen.ts) into one
// object per area, the event subscription `listen`, and the one-shot event wait
// used by commands whose answer comes back as an event. Functions return the
// host's promise unchanged; callers handle rejections.

import type {
  ChatMessage,
  InspectResult,
  NewChatMessage,
  NewHistoryEntry,
  NewLaunchConfig,
  NewPortForward,
  NewSession,
  NewSnippet,
  PreviewBounds,
  ProjectPatch,
  ServerConfig,
  ServerInfo,
  ServerLogEntry,
  SnapshotNode,
  SpawnTerminalOptions,
  SshConnectionConfig,
  UpdateLaunchConfig,
} from './types';
import { contractCommands, contractListen, type HostEventName, type HostEvents } from './contract.gen';

export type { HostEventName, HostEvents } from './contract.gen';

/** What the host injects into its own pages before any page script runs. */
export interface MorivHost {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  label: string;
}

declare global {
  interface Window {
    __MORIV_IPC__?: MorivHost;
  }
}

export type UnlistenFn = () => void;

/** The record a `listen` handler receives. */
export interface HostEvent<E extends HostEventName> {
  event: E;
  payload: HostEvents[E];
}

/** True when the page runs inside the desktop host (decided once, at load). */
export const isDesktopHost: boolean = typeof window !== 'undefined' && !!window.__MORIV_IPC__;

function currentHost(): MorivHost | undefined {
  return typeof window !== 'undefined' ? window.__MORIV_IPC__ : undefined;
}

/**
 * Calls a host command. `args` undefined sends no argument object (the host then
 * sends an empty one). Also used by the small plugin modules beside this one.
 */
export function invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const host = currentHost();
  if (!host) return Promise.reject(new Error(`Desktop host not available (command ${cmd})`));
  try {
    return (args === undefined ? host.invoke(cmd) : host.invoke(cmd, args)) as Promise<T>;
  } catch (err) {
    return Promise.reject(err);
  }
}

/** One typed wrapper per back-end command, generated from its command list. */
const c = contractCommands(invoke);

/** The label of the window that hosts this page ("main" or "splash"). */
export function currentWindowLabel(): string {
  return currentHost()?.label ?? 'main';
}

const noop: UnlistenFn = () => {};

let requestCount = 0;
function nextRequestId(): string {
  return `req-${Date.now()}-${requestCount++}`;
}

function isAnswerEnvelope(payload: unknown): payload is { requestId: unknown; data: unknown } {
  return typeof payload === 'object' && payload !== null && 'requestId' in payload && 'data' in payload;
}

/** The host's subscription by name; outside the host it subscribes nothing. */
function subscribe(event: string, handler: (payload: unknown) => void): Promise<UnlistenFn> {
  const host = currentHost();
  if (!isDesktopHost || !host) return Promise.resolve(noop);
  return host.listen(event, handler);
}

const listenTyped = contractListen(subscribe);

/** Subscribes to an event the back end sends, its payload typed by the generated event map. */
export function listen<E extends HostEventName>(event: E, handler: (event: HostEvent<E>) => void): Promise<UnlistenFn> {
  return listenTyped(event, (payload) => handler({ event, payload }));
}

/**
 * Waits for the answer to one request: sends the command through `trigger`
 * once subscribed to `event`. An answer wrapped as {requestId, data} is taken
 * only by the wait with that id, so overlapping requests each get their own;
 * a bare payload (no id) answers any wait. Resolves with null on time-out, on
 * a failed subscription and on a failed command; always releases timer and
 * subscription.
 */
function listenOnce<T>(
  event: HostEventName,
  timeoutMs: number,
  trigger: (requestId: string) => Promise<unknown>,
): Promise<T | null> {
  const requestId = nextRequestId();
  return new Promise<T | null>((resolve) => {
    let done = false;
    let unlisten: UnlistenFn | null = null;
    const finish = (value: T | null) => {
      if (done) return;
      done = true;
      if (unlisten) unlisten();
      resolve(value);
    };
    // Started before the subscription exists, so a subscription that never settles still ends.
    const timer = setTimeout(() => finish(null), timeoutMs);
    const fail = () => {
      clearTimeout(timer);
      finish(null);
    };

    let subscription: Promise<UnlistenFn>;
    try {
      const host = currentHost();
      if (!host) throw new Error('Desktop host not available');
      subscription = host.listen(event, (payload) => {
        if (isAnswerEnvelope(payload)) {
          if (payload.requestId !== requestId) return;
          payload = payload.data;
        }
        clearTimeout(timer);
        finish(payload as T);
      });
    } catch {
      fail();
      return;
    }

    subscription.then((fn) => {
      unlisten = fn;
      if (done) fn();
      try {
        trigger(requestId).catch(fail);
      } catch {
        fail();
      }
    }, fail);
  });
}

let socketAddress: Promise<string> | null = null;

/** The host's byte stream server ("ws://127.0.0.1:{port}/{token}"), asked once; '' without one. */
function byteStreamSocket(): Promise<string> {
  return (socketAddress ??= c.byte_stream_socket().catch(() => ''));
}

function abortError(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException('aborted', 'AbortError');
}

/**
 * One stream through the host's socket, a binary message a piece: null when the socket does not
 * open (no such stream, a refused or missing server). The stream ends with the socket's normal
 * close and fails with any other; abort or cancel closes the socket.
 */
function openSocketStream(
  address: string,
  name: string,
  key: string,
  signal: AbortSignal,
): Promise<ReadableStreamDefaultReader<Uint8Array> | null> {
  return new Promise((resolve, reject) => {
    if (signal.aborted) {
      reject(abortError(signal));
      return;
    }
    let ws: WebSocket;
    try {
      ws = new WebSocket(`${address}/${encodeURIComponent(name)}/${encodeURIComponent(key)}`);
    } catch {
      resolve(null);
      return;
    }
    ws.binaryType = 'arraybuffer';
    let opened = false;
    // Messages that came while the page was busy go to the next read as one piece, as a fetch
    // body's chunks do: the reader's turns stay few whatever the message size.
    let queued: Uint8Array[] = [];
    let ended: 'open' | 'closed' | 'failed' = 'open';
    let failure: unknown = null;
    let wakeReader: (() => void) | null = null;
    const wake = () => {
      const w = wakeReader;
      wakeReader = null;
      w?.();
    };
    const take = (): Uint8Array => {
      if (queued.length === 1) return queued.pop() as Uint8Array;
      const out = new Uint8Array(queued.reduce((n, b) => n + b.length, 0));
      let at = 0;
      for (const b of queued) {
        out.set(b, at);
        at += b.length;
      }
      queued = [];
      return out;
    };
    const stream = new ReadableStream<Uint8Array>(
      {
        pull: async (ctl) => {
          while (queued.length === 0 && ended === 'open') await new Promise<void>((r) => (wakeReader = r));
          if (queued.length > 0) ctl.enqueue(take());
          else if (ended === 'closed') ctl.close();
          else ctl.error(failure);
        },
        cancel: () => {
          ended = 'failed';
          ws.close();
        },
      },
      { highWaterMark: 0 },
    );
    const fail = (why: unknown) => {
      if (ended !== 'open') return;
      ended = 'failed';
      failure = why;
      queued = [];
      wake();
    };
    const onAbort = () => {
      ws.close();
      if (opened) fail(abortError(signal));
      else reject(abortError(signal));
    };
    signal.addEventListener('abort', onAbort, { once: true });
    ws.onopen = () => {
      opened = true;
      resolve(stream.getReader());
    };
    ws.onmessage = (e: MessageEvent<ArrayBuffer>) => {
      if (ended !== 'open') return;
      queued.push(new Uint8Array(e.data));
      wake();
    };
    ws.onclose = (e) => {
      signal.removeEventListener('abort', onAbort);
      if (!opened) resolve(null);
      else if (e.code === 1000 && ended === 'open') {
        ended = 'closed';
        wake();
      } else fail(new Error(`byte stream closed (${e.code})`));
    };
  });
}

/**
 * Reads one of the host's byte streams as the bytes come: through its socket when it has one, in
 * large messages, otherwise (or when the socket does not open) through its app scheme's
 * /.byte-stream/ addresses, same origin. Null outside the host or when it has no such stream.
 */
async function openByteStream(
  name: string,
  key: string,
  signal: AbortSignal,
): Promise<ReadableStreamDefaultReader<Uint8Array> | null> {
  if (!isDesktopHost) return null;
  const address = typeof WebSocket === 'function' ? await byteStreamSocket() : '';
  if (address) {
    const reader = await openSocketStream(address, name, key, signal);
    if (reader) return reader;
  }
  if (typeof fetch !== 'function') return null;
  const res = await fetch(`/.byte-stream/${name}/${encodeURIComponent(key)}`, { cache: 'no-store', signal });
  // A development server answers unknown addresses with its start page.
  if (!res.ok || !res.body || res.headers.get('content-type') !== 'application/octet-stream') return null;
  return res.body.getReader();
}

/** the rest of a local terminal's output as bytes, after a first line with the UTF-16 units it sent as events */
export const terminalOutputStream = (id: string, signal: AbortSignal) => openByteStream('terminal-output', id, signal);

export const terminal = {
  spawn: (options: SpawnTerminalOptions) => c.spawn_terminal(options),
  write: (id: string, data: string) => c.write_to_pty({ id, data }),
  resize: (id: string, cols: number, rows: number) => c.resize_pty({ id, cols, rows }),
  close: (id: string) => c.close_terminal({ id }),
  /** the page's emulator has taken `length` more of this terminal's output (characters of events, bytes of its stream) */
  ack: (id: string, length: number) => c.ack_pty_output({ id, length }),
};

/** Text onto the system clipboard, also where the page itself may not write it (no click). */
export const clipboard = {
  writeText: (text: string) => c.clipboard_write_text({ text }),
};

export const fs = {
  readDir: (path: string, connectionId?: string | null) => c.read_dir({ path, connectionId: connectionId ?? null }),
  readFile: (path: string, connectionId?: string | null) => c.read_file({ path, connectionId: connectionId ?? null }),
  /** whether a file is there, with its size and modification time */
  statFile: (path: string, connectionId?: string | null) => c.stat_file({ path, connectionId: connectionId ?? null }),
  writeFile: (path: string, content: string, connectionId?: string | null) =>
    c.write_file({ path, content, connectionId: connectionId ?? null }),
  listProjectFiles: (path: string, connectionId?: string | null) =>
    c.list_project_files({ path, connectionId: connectionId ?? null }),
  startWatching: (path: string) => c.start_watching({ path }),
  stopWatching: () => c.stop_watching(),
};

export const git = {
  getInfo: (path: string, connectionId?: string | null) => c.get_git_info({ path, connectionId: connectionId ?? null }),
  getStats: (path: string, connectionId?: string | null) =>
    c.get_project_stats({ path, connectionId: connectionId ?? null }),
  stage: (path: string, files: string[], connectionId?: string | null) =>
    c.git_stage({ path, files, connectionId: connectionId ?? null }),
  unstage: (path: string, files: string[], connectionId?: string | null) =>
    c.git_unstage({ path, files, connectionId: connectionId ?? null }),
  stageAll: (path: string, connectionId?: string | null) =>
    c.git_stage_all({ path, connectionId: connectionId ?? null }),
  unstageAll: (path: string, connectionId?: string | null) =>
    c.git_unstage_all({ path, connectionId: connectionId ?? null }),
  commit: (path: string, message: string, connectionId?: string | null) =>
    c.git_commit({ path, message, connectionId: connectionId ?? null }),
  diff: (path: string, file: string, staged: boolean, connectionId?: string | null) =>
    c.git_diff({ path, file, staged, connectionId: connectionId ?? null }),
};

export const preview = {
  navigate: (url: string, bounds: PreviewBounds) => c.preview_navigate({ url, bounds }),
  resize: (bounds: PreviewBounds) => c.preview_resize({ bounds }),
  reload: () => c.preview_reload(),
  executeJs: (expression: string) => c.preview_execute_js({ expression }),
  click: (selector: string) => c.preview_click({ selector }),
  fill: (selector: string, value: string) => c.preview_fill({ selector, value }),
  hover: (selector: string) => c.preview_hover({ selector }),
  inspect: (selector: string) =>
    listenOnce<InspectResult>('preview://inspect-result', 5000, (requestId) =>
      c.preview_inspect({ selector, requestId }),
    ),
  snapshot: () =>
    listenOnce<SnapshotNode>('preview://snapshot-result', 5000, (requestId) => c.preview_snapshot({ requestId })),
  setColorScheme: (scheme: string) => c.preview_set_color_scheme({ scheme }),
  screenshot: () =>
    listenOnce<string>('preview://screenshot-result', 10000, (requestId) => c.preview_screenshot({ requestId })),
  /** Puts a PNG data URL on the system clipboard as an image. */
  copyImage: (dataUrl: string) => c.preview_copy_image({ dataUrl }),
  destroy: () => c.preview_destroy(),
  startServer: (config: ServerConfig) => c.preview_start_server({ config }),
  stopServer: (id: string) => c.preview_stop_server({ id }),
  listServers: () => c.preview_list_servers() as Promise<ServerInfo[]>,
  serverLogs: (id: string, level?: string | null, search?: string | null) =>
    c.preview_server_logs({ id, level: level ?? null, search: search ?? null }) as Promise<ServerLogEntry[]>,
};

export const cli = {
  detectTools: () => c.detect_cli_tools(),
  detectShell: () => c.detect_default_shell(),
};

export const system = {
  getOsLocale: () => c.get_os_locale(),
  /** The end of the app's log file (its last lines, at most 64 KiB), for a bug report. */
  readLogTail: () => c.read_log_tail(),
};

export const db = {
  projects: {
    list: () => c.db_list_projects(),
    create: (name: string, path: string) => c.db_create_project({ name, path }),
    touch: (path: string) => c.db_touch_project({ path }),
    update: (id: string, patch: ProjectPatch) => c.db_update_project({ id, patch }),
    getOrCreate: (name: string, path: string) => c.db_get_or_create_project({ name, path }),
  },
  settings: {
    get: (key: string) => c.db_get_setting({ key }),
    set: (key: string, value: string) => c.db_set_setting({ key, value }),
    getAll: () => c.db_get_all_settings(),
  },
  sessions: {
    list: (projectId: string) => c.db_list_sessions({ projectId }),
    save: (session: NewSession) => c.db_save_session({ session }),
    close: (id: string) => c.db_close_session({ id }),
    closeAll: (projectId: string) => c.db_close_all_sessions({ projectId }),
  },
  history: {
    search: (query: string, projectId?: string | null) => c.db_search_history({ query, projectId: projectId ?? null }),
    recent: (projectId?: string | null, limit?: number | null) =>
      c.db_recent_history({ projectId: projectId ?? null, limit: limit ?? 20 }),
    add: (entry: NewHistoryEntry) => c.db_add_history({ entry }),
  },
  snippets: {
    list: (cliName?: string | null) => c.db_list_snippets({ cliName: cliName ?? null }),
    create: (snippet: NewSnippet) => c.db_create_snippet({ snippet }),
    use: (id: string) => c.db_use_snippet({ id }),
  },
  launchConfigs: {
    list: (projectId?: string | null) => c.db_list_launch_configs({ projectId: projectId ?? null }),
    create: (config: NewLaunchConfig) => c.db_create_launch_config({ config }),
    update: (id: string, patch: UpdateLaunchConfig) => c.db_update_launch_config({ id, patch }),
    delete: (id: string) => c.db_delete_launch_config({ id }),
  },
};

export const chat = {
  send: (provider: string, prompt: string, cwd?: string | null) => c.chat_send({ provider, prompt, cwd: cwd ?? null }),
  stop: () => c.chat_stop(),
  loadHistory: (projectId: string, limit?: number | null) =>
    c.db_list_chat_messages({ projectId, limit: limit ?? 200 }) as Promise<ChatMessage[]>,
  saveMessage: (message: NewChatMessage) => c.db_save_chat_message({ message }) as Promise<ChatMessage>,
  clearHistory: (projectId: string) => c.db_clear_chat({ projectId }),
};

export const academy = {
  /** `session` is handed to the maker's pages as data (`window.__moriv_session`), never as code. */
  navigate: (url: string, bounds: PreviewBounds, session?: unknown) =>
    c.academy_navigate({ url, bounds, session: session ?? null }),
  resize: (bounds: PreviewBounds) => c.academy_resize({ bounds }),
  reload: () => c.academy_reload(),
  executeJs: (expression: string) => c.academy_execute_js({ expression }),
  destroy: () => c.academy_destroy(),
};

/** The desktop's credential store; the back end takes only names beginning "supabase_". */
export const credentials = {
  read: (name: string) => c.credential_read({ name }),
  write: (name: string, value: string) => c.credential_write({ name, value }),
  delete: (name: string) => c.credential_delete({ name }),
};
function trusted(hostKeyFingerprint: string | null | undefined): { hostKeyFingerprint?: string } {
  return hostKeyFingerprint ? { hostKeyFingerprint } : {};
}

export const ssh = {
  // The fingerprint goes only when the learner trusted an unknown host key; the key is optional.
  connect: (config: SshConnectionConfig, password?: string | null, hostKeyFingerprint?: string | null) =>
    c.ssh_connect({ config, password: password ?? null, ...trusted(hostKeyFingerprint) }),
  disconnect: (connectionId: string) => c.ssh_disconnect({ connectionId }),
  listConnections: () => c.ssh_list_connections(),
  testConnection: (config: SshConnectionConfig, password?: string | null, hostKeyFingerprint?: string | null) =>
    c.ssh_test_connection({ config, password: password ?? null, ...trusted(hostKeyFingerprint) }),
  connectionStatus: (connectionId: string) => c.ssh_connection_status({ connectionId }),
  spawnTerminal: (connectionId: string, cols?: number | null, rows?: number | null) =>
    c.ssh_spawn_terminal({ connectionId, cols: cols ?? null, rows: rows ?? null }),
  write: (id: string, data: string) => c.ssh_write({ id, data }),
  resize: (id: string, cols: number, rows: number) => c.ssh_resize({ id, cols, rows }),
  closeTerminal: (id: string) => c.ssh_close_terminal({ id }),
  /** How much of a remote terminal's output its view has taken, in string units. */
  ackOutput: (id: string, length: number) => c.ssh_ack_output({ id, length }),
  // The remote port comes before the optional remote host here; the object is keyed by name.
  startForward: (connectionId: string, localPort: number, remotePort: number, remoteHost?: string | null) =>
    c.ssh_start_forward({ connectionId, localPort, remoteHost: remoteHost ?? null, remotePort }),
  stopForward: (forwardId: string) => c.ssh_stop_forward({ forwardId }),
  listForwards: () => c.ssh_list_forwards(),
  /** Private keys of the local ~/.ssh: paths and kinds only, never their text. */
  listKeyFiles: () => c.ssh_list_key_files(),
  savedConnections: {
    list: () => c.ssh_list_saved_connections(),
    save: (config: SshConnectionConfig) => c.ssh_save_connection({ config }),
    delete: (id: string) => c.ssh_delete_connection({ id }),
  },
  portForwards: {
    list: (connectionId: string) => c.ssh_list_port_forwards({ connectionId }),
    save: (forward: NewPortForward) => c.ssh_save_port_forward({ forward }),
    delete: (id: string) => c.ssh_delete_port_forward({ id }),
  },
};
