// Closing the main window or the menu's Quit: unsaved editor tabs are asked about
// first, all in one question; without any the app quits at once.
import { destroyWindow } from '@/shared/lib/window';
import { resolveUnsavedEdits, type UnsavedDecider } from './projectWorkflow';

let asking = false;

/**
 * Quits unless the user cancels or a save fails. A request while the question is
 * still open (the close button pressed again) is the same request.
 */
export async function requestQuit(ask: UnsavedDecider | null): Promise<void> {
  if (asking) return;
  asking = true;
  let go: boolean;
  try {
    go = await resolveUnsavedEdits(ask);
  } finally {
    asking = false;
  }
  if (go) await destroyWindow('main').catch((err: unknown) => console.error('[Quit]', err));
}
