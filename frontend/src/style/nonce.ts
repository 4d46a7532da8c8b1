// The host gives each HTML response a fresh style nonce and lists it in the page
// policy. Style elements created at run time apply only when they carry it, so
// libraries that inject styles get it from the page's own inline style element.
import { setNonce } from 'get-nonce';

let cached: string | null = null;

/** The style nonce of this page, or undefined outside the host's pages. */
export function pageStyleNonce(): string | undefined {
  if (cached === null) {
    const el = typeof document !== 'undefined' ? document.querySelector<HTMLStyleElement>('style[nonce]') : null;
    // The attribute reads empty once the browser hides it; the property keeps the value.
    cached = el?.nonce || el?.getAttribute('nonce') || '';
  }
  return cached || undefined;
}

/** Hands the nonce to the scroll-lock styles of the dialog primitives. */
export function installStyleNonce(): void {
  const nonce = pageStyleNonce();
  if (nonce) setNonce(nonce);
}
