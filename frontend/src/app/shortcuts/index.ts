export type { PaletteActions, ShortcutActions, WorkspaceActions } from './actions';
export { launchCommandOf } from './flows';
export { useKeyboardShortcuts } from './useKeyboardShortcuts';
