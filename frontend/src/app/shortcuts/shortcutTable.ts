// The page-wide shortcuts, in the order they are tried.
import { t } from '@/shared/i18n';
import { destroyEditorView } from '@/features/editor';
import { useAppStore } from '@/store';
import type { ShortcutActions } from './actions';
import { relaunchLastConfig, saveActiveEditorTab } from './flows';
import { parseCombo, type KeyCombo } from './keys';

export interface Shortcut {
  keys: string;
  combo: KeyCombo;
  run: (actions: ShortcutActions) => void;
}

const state = () => useAppStore.getState();
const projectOpen = () => state().projectPath !== null;

function shortcut(keys: string, run: (actions: ShortcutActions) => void): Shortcut {
  return { keys, combo: parseCombo(keys), run };
}

function switchToTab(position: number): Shortcut {
  return shortcut(`mod+${position}`, () => {
    const { tabs, setActiveTab, focusTerminal } = state();
    const tab = tabs[position - 1];
    if (!tab) return;
    setActiveTab(tab.id);
    focusTerminal(tab.id);
  });
}

export const SHORTCUTS: readonly Shortcut[] = [
  shortcut('mod+s', () => void saveActiveEditorTab()),
  shortcut('mod+k', () => state().toggleCommandPalette()),
  shortcut('mod+t', (actions) => {
    if (projectOpen()) void actions.spawnTab(undefined, t('terminal'));
  }),
  shortcut('mod+w', (actions) => {
    const { activeTab, tabs } = state();
    if (!projectOpen() || !tabs.some((tab) => tab.id === activeTab)) return;
    void actions.closeTab(activeTab);
  }),
  shortcut('mod+shift+t', (actions) => {
    if (projectOpen()) void actions.reopenTab();
  }),
  shortcut('mod+b', () => state().toggleSidebar()),
  shortcut('mod+p', () => {
    if (projectOpen()) state().toggleFileSearch();
  }),
  // The application menu's Ctrl+, accelerator opens the settings too. Opening
  // here, never toggling, means a press that reaches both the menu and the page
  // leaves the dialog open instead of opening and at once closing it again.
  shortcut('mod+comma', () => state().setSettingsOpen(true)),
  shortcut('mod+backslash', () => {
    if (projectOpen()) state().togglePreview();
  }),
  shortcut('mod+shift+l', (actions) => relaunchLastConfig(actions)),
  shortcut('escape', () => {
    const { activeEditorTab, closeEditorTab } = state();
    if (activeEditorTab === null) return;
    // A tab with unsaved changes stays open, and nothing is asked.
    if (closeEditorTab(activeEditorTab)) destroyEditorView(activeEditorTab);
  }),
  ...[1, 2, 3, 4, 5, 6, 7, 8, 9].map(switchToTab),
];
