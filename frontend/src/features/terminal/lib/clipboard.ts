import { clipboard, isDesktopHost } from '@/shared/lib/bridge';

// The system clipboard as the terminals use it. The back end writes it: a program's copy
// request (OSC 52) comes with no click, and the page may only write the clipboard after one.

export async function writeClipboardText(text: string): Promise<void> {
  if (isDesktopHost) {
    await clipboard.writeText(text);
    return;
  }
  if (!navigator.clipboard?.writeText) throw new Error('clipboard unavailable');
  await navigator.clipboard.writeText(text);
}

export async function readClipboardText(): Promise<string> {
  if (!navigator.clipboard?.readText) throw new Error('clipboard unavailable');
  return navigator.clipboard.readText();
}
