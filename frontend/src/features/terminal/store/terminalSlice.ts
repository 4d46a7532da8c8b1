import type { SavedTab, TerminalTab } from '@/shared/lib/types';
import { trackEvent } from '@/shared/lib/analytics';
import type { SliceCreator } from '@/store/types';

export const MAX_CLOSED_TABS = 10;

export interface TerminalSlice {
  tabs: TerminalTab[];
  /** id of the visible tab; "" when there is none */
  activeTab: string;
  exitedTabs: Set<string>;
  notifiedTabs: Set<string>;
  /** the reopen stack, newest first */
  closedTabs: SavedTab[];
  /** the tab whose emulator takes the keyboard once shown; `seq` tells a new ask from an old one */
  terminalFocus: { id: string; seq: number } | null;
  addTab: (tab: TerminalTab) => void;
  removeTab: (id: string) => void;
  setActiveTab: (id: string) => void;
  /** asks that the tab's emulator take the keyboard as soon as it is shown */
  focusTerminal: (id: string) => void;
  renameTab: (id: string, label: string) => void;
  /** moves the tab at fromIndex to toIndex of the list without it */
  reorderTabs: (fromIndex: number, toIndex: number) => void;
  markExited: (id: string) => void;
  clearTabs: () => void;
  popClosedTab: () => SavedTab | null;
}

function without(set: Set<string>, id: string): Set<string> {
  if (!set.has(id)) return set;
  const next = new Set(set);
  next.delete(id);
  return next;
}

// The slice's fields with no tab open: at start, and again once a project closes.
const noTabs = () => ({
  tabs: [],
  activeTab: '',
  exitedTabs: new Set<string>(),
  notifiedTabs: new Set<string>(),
  closedTabs: [],
  terminalFocus: null,
});

export const createTerminalSlice: SliceCreator<TerminalSlice> = (set, get) => ({
  ...noTabs(),

  addTab: (tab) => {
    set((s) => ({ tabs: [...s.tabs, tab], activeTab: tab.id }));
    trackEvent('feature_used', { feature: 'terminal' });
  },

  removeTab: (id) =>
    set((s) => {
      const removed = s.tabs.find((tab) => tab.id === id);
      const tabs = removed ? s.tabs.filter((tab) => tab.id !== id) : s.tabs;
      let activeTab = s.activeTab;
      // The last remaining tab takes over, not a neighbour of the removed one.
      if (removed && s.activeTab === id) activeTab = tabs.length > 0 ? tabs[tabs.length - 1].id : '';
      const closedTabs = removed
        ? [
            {
              label: removed.label,
              command: removed.command,
              ...(removed.connectionId ? { connectionId: removed.connectionId } : {}),
            },
            ...s.closedTabs,
          ].slice(0, MAX_CLOSED_TABS)
        : s.closedTabs;
      return {
        tabs,
        activeTab,
        closedTabs,
        exitedTabs: without(s.exitedTabs, id),
        notifiedTabs: without(s.notifiedTabs, id),
      };
    }),

  setActiveTab: (id) => set((s) => ({ activeTab: id, notifiedTabs: without(s.notifiedTabs, id) })),

  focusTerminal: (id) => set((s) => ({ terminalFocus: { id, seq: (s.terminalFocus?.seq ?? 0) + 1 } })),

  renameTab: (id, label) =>
    set((s) => {
      if (!s.tabs.some((tab) => tab.id === id)) return {};
      return { tabs: s.tabs.map((tab) => (tab.id === id ? { ...tab, label } : tab)) };
    }),

  reorderTabs: (fromIndex, toIndex) =>
    set((s) => {
      const moved = s.tabs[fromIndex];
      if (!moved) return {};
      const tabs = s.tabs.filter((_, i) => i !== fromIndex);
      tabs.splice(toIndex, 0, moved);
      return { tabs };
    }),

  markExited: (id) =>
    set((s) => {
      const exitedTabs = new Set(s.exitedTabs).add(id);
      const notifiedTabs = id === s.activeTab ? s.notifiedTabs : new Set(s.notifiedTabs).add(id);
      return { exitedTabs, notifiedTabs };
    }),

  clearTabs: () => set(noTabs()),

  popClosedTab: () => {
    const [top, ...rest] = get().closedTabs;
    if (!top) return null;
    set({ closedTabs: rest });
    return top;
  },
});
