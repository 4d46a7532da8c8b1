// The page-wide shortcuts, in the order they are tried.
import { t } from '@/shared/i18n';
import { SHORTCUT_KEYS } from '@/shared/lib/shortcutKeys';
import { destroyEditorView } from '@/features/editor';
import { useAppStore } from '@/store';
import type { ShortcutActions } from './actions';
import { moveFocusArea } from '../focusAreas';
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
  shortcut(SHORTCUT_KEYS.save, () => void saveActiveEditorTab()),
  shortcut(SHORTCUT_KEYS.commandPalette, () => state().toggleCommandPalette()),
  shortcut(SHORTCUT_KEYS.newTerminal, (actions) => {
    if (projectOpen()) void actions.spawnTab(undefined, t('terminal'));
  }),
  shortcut(SHORTCUT_KEYS.closeTab, (actions) => {
    const { activeTab, tabs } = state();
    if (!projectOpen() || !tabs.some((tab) => tab.id === activeTab)) return;
    void actions.closeTab(activeTab);
  }),
  shortcut(SHORTCUT_KEYS.reopenTab, (actions) => {
    if (projectOpen()) void actions.reopenTab();
  }),
  shortcut(SHORTCUT_KEYS.toggleSidebar, () => state().toggleSidebar()),
  shortcut(SHORTCUT_KEYS.fileSearch, () => {
    if (projectOpen()) state().toggleFileSearch();
  }),
  // The application menu's Ctrl+, accelerator opens the settings too. Opening
  // here, never toggling, means a press that reaches both the menu and the page
  // leaves the dialog open instead of opening and at once closing it again.
  shortcut(SHORTCUT_KEYS.settings, () => state().setSettingsOpen(true)),
  shortcut(SHORTCUT_KEYS.togglePreview, () => {
    if (projectOpen()) state().togglePreview();
  }),
  shortcut(SHORTCUT_KEYS.relaunch, (actions) => relaunchLastConfig(actions)),
  shortcut(SHORTCUT_KEYS.closeEditorTab, () => {
    const { activeEditorTab, closeEditorTab } = state();
    if (activeEditorTab === null) return;
    // A tab with unsaved changes stays open, and nothing is asked.
    if (closeEditorTab(activeEditorTab)) destroyEditorView(activeEditorTab);
  }),
  shortcut(SHORTCUT_KEYS.nextArea, () => moveFocusArea(1)),
  shortcut(SHORTCUT_KEYS.previousArea, () => moveFocusArea(-1)),
  ...[1, 2, 3, 4, 5, 6, 7, 8, 9].map(switchToTab),
];
