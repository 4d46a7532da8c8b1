// The workspace operations that the shell owns and hands to the page-wide
// shortcuts and the command palette. The shell passes one object of them; each
// consumer takes only the part it calls.

export interface WorkspaceActions {
  /**
   * Opens a terminal tab running `command` (a plain shell when absent) under
   * `label`, with extra environment variables. Resolves to the new terminal's id,
   * or to undefined when it failed to start (the shell has then told the user).
   */
  spawnTab: (command?: string, label?: string, env?: Record<string, string>) => Promise<string | undefined>;
  /** Ends that terminal and removes its tab. */
  closeTab: (id: string) => void | Promise<void>;
  /** Reopens the most recently closed terminal tab, if any; resolves to its new id. */
  reopenTab: () => void | Promise<string | undefined>;
  /** Folder picker, then opens the chosen folder as the project. */
  handleOpenFolder: () => void | Promise<void>;
  /** Closes the open project. */
  closeProject: () => void | Promise<void>;
  /** Opens that folder as the project. */
  openProject: (path: string) => void | Promise<void>;
}

/** What the keyboard shortcuts call; everything else they do goes to the store. */
export type ShortcutActions = Pick<WorkspaceActions, 'spawnTab' | 'closeTab' | 'reopenTab'>;

/** What the command palette calls; its view items go to the store. */
export type PaletteActions = Pick<WorkspaceActions, 'spawnTab' | 'handleOpenFolder' | 'closeProject'>;
