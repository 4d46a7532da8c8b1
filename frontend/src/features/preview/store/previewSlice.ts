import { preview } from '@/shared/lib/bridge';
import { trackEvent } from '@/shared/lib/analytics';
import { persistSetting } from '@/shared/lib/persist';
import type {
  ColorScheme,
  ConsoleEntry,
  ConsoleLevel,
  DevToolsTab,
  InspectResult,
  NetworkEntry,
  PreviewBounds,
  ServerConfig,
  ServerInfo,
  Viewport,
} from '@/shared/lib/types';
import type { SliceCreator } from '@/store/types';

export const MAX_CONSOLE_ENTRIES = 500;
export const MAX_NETWORK_ENTRIES = 500;

export type WebviewStopReason = 'crashed' | 'memory' | 'ended';

export type PreviewServerStatus = 'idle' | 'starting' | 'running' | 'stopped';
export type ConsoleFilter = ConsoleLevel | 'all';

const OFF_SCREEN: PreviewBounds = { x: -9999, y: -9999, width: 0, height: 0 };

export interface PreviewSlice {
  previewUrl: string | null;
  previewOpen: boolean;
  viewport: Viewport;
  colorScheme: ColorScheme;
  webviewReady: boolean;
  /** The address the native view was last sent to, while it exists; a panel made anew over a
   * view kept through a mode switch shows it again instead of loading it anew. */
  webviewUrl: string | null;
  webviewBounds: PreviewBounds | null;
  panelDragging: boolean;
  serverId: string | null;
  serverStatus: PreviewServerStatus;
  /** The panel's server ended by itself after it was running (not by the Stop button): the
   * panel shows its last lines over the page it had served, until dismissed or started again. */
  serverEnded: boolean;
  /** The server last started from the panel for each project folder: a project opened again
   * shows its own server, still running or not, and never the last project's. */
  projectServers: Record<string, string>;
  servers: ServerInfo[];
  consoleLogs: ConsoleEntry[];
  networkEntries: NetworkEntry[];
  /** Entries let go of to stay within the caps since the list was last emptied: the panels say so. */
  consoleDropped: number;
  networkDropped: number;
  devtoolsOpen: boolean;
  devtoolsTab: DevToolsTab;
  consoleFilter: ConsoleFilter;
  inspectMode: boolean;
  inspectResult: InspectResult | null;
  /** The origin whose page the console, network and inspect entries came from. */
  devtoolsOrigin: string | null;
  /** Why the page's web process ended, until the page is loaded again; null while it runs. */
  webviewStopped: WebviewStopReason | null;
  setPreviewUrl: (url: string | null) => void;
  setPreviewOpen: (open: boolean) => void;
  togglePreview: () => void;
  setViewport: (viewport: Viewport) => void;
  setColorScheme: (scheme: ColorScheme) => void;
  takeScreenshot: () => Promise<string | null>;
  setWebviewReady: (ready: boolean, url?: string) => void;
  updateWebviewBounds: (bounds: PreviewBounds) => void;
  setPanelDragging: (dragging: boolean) => void;
  destroyWebview: () => void;
  startServer: (config: ServerConfig) => Promise<void>;
  stopServer: (id?: string) => Promise<void>;
  refreshServers: () => Promise<void>;
  setServerReady: (id: string, port: number) => void;
  setServerStopped: (id: string) => void;
  dismissServerEnded: () => void;
  /** Makes the panel's server the one of the project opened at `path` (none without a project). */
  showProjectServer: (path: string | null) => Promise<void>;
  pushConsoleEntry: (entry: ConsoleEntry) => void;
  clearConsole: () => void;
  pushNetworkEntry: (entry: NetworkEntry) => void;
  clearNetwork: () => void;
  setDevtoolsOpen: (open: boolean) => void;
  toggleDevtools: () => void;
  setDevtoolsTab: (tab: DevToolsTab) => void;
  setConsoleFilter: (filter: ConsoleFilter) => void;
  setInspectMode: (on: boolean) => void;
  setInspectResult: (result: InspectResult | null) => void;
  clearInspectResult: () => void;
  setWebviewStopped: (reason: WebviewStopReason | null) => void;
}

function originOf(url: string): string {
  try {
    return new URL(url).origin;
  } catch {
    return url;
  }
}

/** The devtools' entries belong to one page: another origin, or no address (a project opened or
 * closed), starts them empty. */
function devtoolsFor(s: PreviewSlice, url: string | null): Partial<PreviewSlice> {
  const origin = url === null ? null : originOf(url);
  if (url !== null && origin === s.devtoolsOrigin) return {};
  return {
    devtoolsOrigin: origin,
    consoleLogs: [],
    networkEntries: [],
    consoleDropped: 0,
    networkDropped: 0,
    inspectResult: null,
  };
}

/** The list with `item` at its end and the oldest let go past `cap`, and how many went. */
function appendCapped<T>(list: T[], item: T, cap: number): [T[], number] {
  const next = [...list, item];
  const over = next.length - cap;
  return over > 0 ? [next.slice(over), over] : [next, 0];
}

export const createPreviewSlice: SliceCreator<PreviewSlice, { projectPath: string | null }> = (set, get) => ({
  previewUrl: null,
  previewOpen: true,
  viewport: 'desktop',
  colorScheme: 'dark',
  webviewReady: false,
  webviewUrl: null,
  webviewBounds: null,
  panelDragging: false,
  serverId: null,
  serverStatus: 'idle',
  serverEnded: false,
  projectServers: {},
  servers: [],
  consoleLogs: [],
  networkEntries: [],
  consoleDropped: 0,
  networkDropped: 0,
  devtoolsOpen: false,
  devtoolsTab: 'console',
  consoleFilter: 'all',
  inspectMode: false,
  inspectResult: null,
  devtoolsOrigin: null,
  webviewStopped: null,

  // A new address is a fresh start for a page whose web process had ended. No address: the page
  // goes too, so the last project's page logs nothing into the next one's devtools.
  setPreviewUrl: (url) => {
    if (url === null && get().webviewReady) {
      preview.destroy().catch((err: unknown) => console.error('[Preview] destroy:', err));
      set({ webviewReady: false, webviewUrl: null, webviewBounds: null });
    }
    set((s) => ({ previewUrl: url, webviewStopped: null, ...devtoolsFor(s, url) }));
  },

  setPreviewOpen: (open) => {
    persistSetting('previewOpen', String(open));
    set({ previewOpen: open });
  },

  togglePreview: () => {
    const open = !get().previewOpen;
    persistSetting('previewOpen', String(open));
    set({ previewOpen: open });
    if (open) trackEvent('feature_used', { feature: 'preview' });
  },

  setViewport: (viewport) => set({ viewport }),

  setColorScheme: (scheme) => {
    set({ colorScheme: scheme });
    preview.setColorScheme(scheme).catch((err: unknown) => console.error('[Preview] color scheme:', err));
  },

  takeScreenshot: async () => {
    try {
      return await preview.screenshot();
    } catch (err) {
      console.error('[Preview] screenshot:', err);
      return null;
    }
  },

  setWebviewReady: (ready, url) => set({ webviewReady: ready, webviewUrl: ready ? (url ?? null) : null }),

  updateWebviewBounds: (bounds) => {
    set({ webviewBounds: bounds });
    if (get().panelDragging) return;
    preview.resize(bounds).catch((err: unknown) => console.error('[Preview] resize:', err));
  },

  setPanelDragging: (dragging) => {
    set({ panelDragging: dragging });
    if (dragging) {
      // Out of sight, so the native view does not take the pointer during the drag.
      preview.resize(OFF_SCREEN).catch(() => {});
      return;
    }
    requestAnimationFrame(() => {
      const bounds = get().webviewBounds;
      if (bounds) preview.resize(bounds).catch(() => {});
    });
  },

  destroyWebview: () => {
    preview.destroy().catch((err: unknown) => console.error('[Preview] destroy:', err));
    set({
      webviewReady: false,
      webviewUrl: null,
      webviewBounds: null,
      previewUrl: null,
      colorScheme: 'dark',
      webviewStopped: null,
    });
  },

  startServer: async (config) => {
    set({ serverStatus: 'starting', serverEnded: false });
    try {
      const id = await preview.startServer(config);
      const cwd = config.cwd;
      if (cwd) set((s) => ({ projectServers: { ...s.projectServers, [cwd]: id } }));
      // Another project opened meanwhile: the server is that project's, shown when it is back.
      if (cwd && get().projectPath !== cwd) return;
      set({ serverId: id, serverStatus: 'starting' });
      await get().refreshServers();
      // A server that is quick to listen or to exit sends its event before its id arrives here,
      // and that event was dropped; the list holds what it said.
      const listed = get().servers.find((x) => x.id === id);
      if (listed && get().serverId === id && get().serverStatus === 'starting') {
        if (listed.status === 'stopped') get().setServerStopped(id);
        else if (listed.status === 'running' && listed.port != null) get().setServerReady(id, listed.port);
      }
    } catch (err) {
      console.error('[Preview] start server:', err);
      if (!config.cwd || get().projectPath === config.cwd) set({ serverStatus: 'idle' });
    }
  },

  stopServer: async (id) => {
    const target = id ?? get().serverId;
    if (!target) return;
    try {
      await preview.stopServer(target);
      if (target === get().serverId) set({ serverStatus: 'stopped', serverEnded: false });
      await get().refreshServers();
    } catch (err) {
      console.error('[Preview] stop server:', err);
    }
  },

  refreshServers: async () => {
    try {
      set({ servers: await preview.listServers() });
    } catch (err) {
      console.error('[Preview] list servers:', err);
    }
  },

  setServerReady: (id, port) => {
    if (id !== get().serverId) return;
    const url = `http://localhost:${port}`;
    set((s) => ({ serverStatus: 'running', previewUrl: url, ...devtoolsFor(s, url) }));
  },

  setServerStopped: (id) => {
    if (id !== get().serverId) return;
    set((s) => ({ serverStatus: 'stopped', serverEnded: s.serverEnded || s.serverStatus === 'running' }));
  },

  dismissServerEnded: () => set({ serverEnded: false }),

  // The events of a server not shown were dropped: the list says what it did meanwhile.
  showProjectServer: async (path) => {
    const id = path ? (get().projectServers[path] ?? null) : null;
    set({ serverId: id, serverStatus: id ? 'starting' : 'idle', serverEnded: false });
    if (!id) return;
    await get().refreshServers();
    if (get().serverId !== id || get().serverStatus !== 'starting') return;
    const listed = get().servers.find((x) => x.id === id);
    if (!listed || listed.status === 'stopped') set({ serverStatus: 'stopped' });
    else if (listed.status === 'running' && listed.port != null) get().setServerReady(id, listed.port);
  },

  pushConsoleEntry: (entry) =>
    set((s) => {
      const [consoleLogs, dropped] = appendCapped(s.consoleLogs, entry, MAX_CONSOLE_ENTRIES);
      return { consoleLogs, consoleDropped: s.consoleDropped + dropped };
    }),
  clearConsole: () => set({ consoleLogs: [], consoleDropped: 0 }),

  pushNetworkEntry: (entry) =>
    set((s) => {
      const [networkEntries, dropped] = appendCapped(s.networkEntries, entry, MAX_NETWORK_ENTRIES);
      return { networkEntries, networkDropped: s.networkDropped + dropped };
    }),
  clearNetwork: () => set({ networkEntries: [], networkDropped: 0 }),

  setDevtoolsOpen: (open) => set({ devtoolsOpen: open }),
  toggleDevtools: () => set((s) => ({ devtoolsOpen: !s.devtoolsOpen })),
  setDevtoolsTab: (tab) => set({ devtoolsTab: tab }),
  setConsoleFilter: (filter) => set({ consoleFilter: filter }),
  setInspectMode: (on) => set({ inspectMode: on }),
  setInspectResult: (result) => set({ inspectResult: result }),
  clearInspectResult: () => set({ inspectResult: null }),
  setWebviewStopped: (reason) => set({ webviewStopped: reason }),
});
