import { invoke } from './bridge';

/** True for the only kinds of address the page hands to the system browser. */
export function isWebAddress(url: string): boolean {
  try {
    const parsed = new URL(url);
    return parsed.protocol === 'http:' || parsed.protocol === 'https:';
  } catch {
    return false;
  }
}

/** Opens an http or https address in the system browser; anything else is refused here. */
export function openUrl(url: string): Promise<null> {
  if (!isWebAddress(url)) return Promise.reject(new Error(`Refusing to open non-web address: ${url}`));
  return invoke<null>('plugin:shell|open', { path: url });
}
