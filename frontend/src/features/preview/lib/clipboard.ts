import { isDesktopHost, preview } from '@/shared/lib/bridge';

const PNG_DATA_URL = /^data:image\/png;base64,/i;

/** The image of a PNG data URL, decoded here: the page policy lets no fetch read a data: address. */
export function pngBlob(dataUrl: string): Blob {
  if (!PNG_DATA_URL.test(dataUrl)) throw new Error('not a PNG data URL');
  const bin = atob(dataUrl.slice(dataUrl.indexOf(',') + 1));
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return new Blob([bytes], { type: 'image/png' });
}

/**
 * Puts a PNG data URL on the system clipboard as an image. In the app the back end does it: the
 * web view's clipboard takes no image once the screenshot's wait has used up the click.
 */
export async function copyImageToClipboard(dataUrl: string): Promise<void> {
  if (isDesktopHost) {
    await preview.copyImage(dataUrl);
    return;
  }
  const blob = pngBlob(dataUrl);
  if (typeof ClipboardItem === 'undefined' || !navigator.clipboard?.write) throw new Error('no image clipboard');
  await navigator.clipboard.write([new ClipboardItem({ [blob.type]: blob })]);
}
