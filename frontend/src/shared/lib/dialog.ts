import { invoke } from './bridge';

export interface OpenDialogOptions {
  directory: boolean;
  multiple: boolean;
  title?: string;
  defaultPath?: string;
}

/** The shell's file or folder picker; null when the user cancels. */
export function openDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  return invoke<string | string[] | null>('plugin:dialog|open', { options });
}

/** Asks for one folder, starting in `defaultPath` when given; resolves to its path, or null when cancelled. */
export async function pickFolder(title: string, defaultPath?: string): Promise<string | null> {
  const chosen = await openDialog({ directory: true, multiple: false, title, ...(defaultPath ? { defaultPath } : {}) });
  if (Array.isArray(chosen)) return chosen[0] ?? null;
  return chosen;
}
