// Sign-in links the desktop hands to the page: the one the program was started with and those a
// later start passed to this running instance. The sign-in itself judges each link in full.
import { useEffect } from 'react';
import { listen } from '@/shared/lib/bridge';
import { SUPABASE_URL } from '@/shared/lib/constants';
import { useAppStore } from '@/store';

export const DEEP_LINK_EVENT = 'deep-link://new-url';

/** "moriv://auth…": the sign-in's links; the program's other links are not its to refuse. */
function isSignInLink(link: string): boolean {
  try {
    const url = new URL(link);
    return url.protocol === 'moriv:' && url.host === 'auth';
  } catch {
    return false;
  }
}

/** Subscribes to the desktop's links; resolves to the function that unsubscribes. */
export function registerAuthLinkListener(): () => void {
  const subscription = listen(DEEP_LINK_EVENT, ({ payload }) => {
    const links = Array.isArray(payload) ? payload : [];
    for (const link of links)
      if (typeof link === 'string' && isSignInLink(link)) void useAppStore.getState().completeOAuthSignIn(link);
  });
  let removed = false;
  return () => {
    if (removed) return;
    removed = true;
    subscription.then((unlisten) => unlisten()).catch(() => {});
  };
}

/** Listens while the calling view is shown; a build without the hosted service has no sign-in to complete. */
export function useAuthLinks(): void {
  useEffect(() => (SUPABASE_URL === '' ? undefined : registerAuthLinkListener()), []);
}
