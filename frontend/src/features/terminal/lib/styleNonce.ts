import { pageStyleNonce } from '@/style/nonce';

/**
 * The emulator draws its colours and cell sizes through style elements it creates at run time;
 * the page's policy applies them only with the page's style nonce. Each new one gets it and is
 * parsed again.
 */
export function lendStyleNonce(root: HTMLElement): () => void {
  const nonce = pageStyleNonce();
  if (!nonce || typeof MutationObserver === 'undefined') return () => {};
  const fix = (el: HTMLStyleElement) => {
    if (el.nonce === nonce) return;
    el.nonce = nonce;
    el.setAttribute('nonce', nonce);
    const text = el.textContent;
    el.textContent = '';
    el.textContent = text;
  };
  const observer = new MutationObserver((records) => {
    for (const r of records) {
      for (const node of r.addedNodes) {
        if (node instanceof HTMLStyleElement) fix(node);
        else if (node instanceof HTMLElement) node.querySelectorAll('style').forEach(fix);
      }
    }
  });
  observer.observe(root, { childList: true, subtree: true });
  return () => observer.disconnect();
}
