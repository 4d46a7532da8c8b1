/** Puts a PNG data URL on the system clipboard as an image. */
export async function copyImageToClipboard(dataUrl: string): Promise<void> {
  const blob = await (await fetch(dataUrl)).blob();
  if (typeof ClipboardItem === 'undefined' || !navigator.clipboard?.write) throw new Error('no image clipboard');
  await navigator.clipboard.write([new ClipboardItem({ [blob.type || 'image/png']: blob })]);
}
