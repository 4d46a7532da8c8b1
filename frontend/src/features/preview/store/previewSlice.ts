import { preview } from '@/shared/lib/bridge';
import { trackEvent } from '@/shared/lib/analytics';
import { persistSetting } from '@/shared/lib/persist';
import type { ConsoleEntry, NetworkEntry, PreviewBounds, Viewport } from '@/shared/lib/types';
import type { SliceCreator } from '@/store/types';

export const MAX_CONSOLE_ENTRIES = 500;
export const MAX_NETWORK_ENTRIES = 500;

export type PreviewServerStatus = 'idle' | 'starting' | 'running' | 'stopped';

const OFF_SCREEN: PreviewBounds = { x: -9999, y: -9999, width: 0, height: 0 };

export interface PreviewSlice {
  previewUrl: string | null;
  previewOpen: boolean;
  viewport: Viewport;
  webviewBounds: PreviewBounds | null;
  panelDragging: boolean;
  serverId: string | null;
  serverStatus: PreviewServerStatus;
  consoleLogs: ConsoleEntry[];
  networkEntries: NetworkEntry[];
  setPreviewUrl: (url: string | null) => void;
  setPreviewOpen: (open: boolean) => void;
  togglePreview: () => void;
  setViewport: (viewport: Viewport) => void;
  setPanelDragging: (dragging: boolean) => void;
  setServerReady: (id: string, port: number) => void;
  setServerStopped: (id: string) => void;
  pushConsoleEntry: (entry: ConsoleEntry) => void;
  pushNetworkEntry: (entry: NetworkEntry) => void;
}

function appendCapped<T>(list: T[], item: T, cap: number): T[] {
  const next = [...list, item];
  return next.length > cap ? next.slice(next.length - cap) : next;
}

export const createPreviewSlice: SliceCreator<PreviewSlice> = (set, get) => ({
  previewUrl: null,
  previewOpen: true,
  viewport: 'desktop',
  webviewBounds: null,
  panelDragging: false,
  serverId: null,
  serverStatus: 'idle',
  consoleLogs: [],
  networkEntries: [],

  setPreviewUrl: (url) => set({ previewUrl: url }),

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

  setServerReady: (id, port) => {
    if (id !== get().serverId) return;
    set({ serverStatus: 'running', previewUrl: `http://localhost:${port}` });
  },

  setServerStopped: (id) => {
    if (id !== get().serverId) return;
    set({ serverStatus: 'stopped' });
  },

  pushConsoleEntry: (entry) => set((s) => ({ consoleLogs: appendCapped(s.consoleLogs, entry, MAX_CONSOLE_ENTRIES) })),

  pushNetworkEntry: (entry) =>
    set((s) => ({ networkEntries: appendCapped(s.networkEntries, entry, MAX_NETWORK_ENTRIES) })),
});
