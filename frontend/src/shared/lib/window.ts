// Window operations of the desktop shell, addressed by window label.
import { currentWindowLabel, invoke } from './bridge';

export const showWindow = (label: string) => invoke<null>('plugin:window|show', { label });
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
  let labels: string[] | null = null;
  try {
    labels = await getAllWindowLabels();
  } catch {
    labels = null;
  }
  if (labels && !labels.includes(label)) return;
  await closeWindow(label);
}
