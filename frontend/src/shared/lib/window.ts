// Window operations of the desktop shell, addressed by window label.
import { currentWindowLabel, invoke, listen, type UnlistenFn } from './bridge';

export const showWindow = (label: string) => invoke<null>('plugin:window|show', { label });
/** Closes the window at once, without asking the page first. */
export const destroyWindow = (label: string) => invoke<null>('plugin:window|destroy', { label });
export const closeWindow = (label: string) => invoke<null>('plugin:window|close', { label });
export const getAllWindowLabels = () => invoke<string[]>('plugin:window|get_all_windows', {});
export const startDragging = (label: string = currentWindowLabel()) =>
  invoke<null>('plugin:window|start_dragging', { label });
export const toggleMaximize = (label: string = currentWindowLabel()) =>
  invoke<null>('plugin:window|internal_toggle_maximize', { label });

/** Shows the window hosting this page. */
export const showCurrentWindow = () => showWindow(currentWindowLabel());

/**
 * Closes the window with that label if the shell lists it. When the list itself
 * cannot be had, the close is still asked for: the shell answers an unknown
 * label with an error, which costs nothing.
 */
export async function closeWindowByLabel(label: string): Promise<void> {
  let labels: string[] | null;
  try {
    labels = await getAllWindowLabels();
  } catch {
    labels = null;
  }
  if (labels && !labels.includes(label)) return;
  await closeWindow(label);
}

/** Sent when the user closes the main window or quits while a page listens: the page decides. */
export const CLOSE_REQUESTED_EVENT = 'window://close-requested';

/** While subscribed, closing the main window or the menu's Quit waits for this page to destroy it. */
export const onCloseRequested = (handler: () => void): Promise<UnlistenFn> =>
  listen(CLOSE_REQUESTED_EVENT, () => handler());
