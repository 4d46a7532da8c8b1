import type { AppMode } from '@/shared/lib/types';
import type { SliceCreator } from '@/store/types';
import { openUrl } from '@/shared/lib/opener';
import { SUPABASE_URL } from '@/shared/lib/constants';
import { t } from '@/shared/i18n';
import {
  completeOAuthCallback,
  getSession,
  signInWithEmail,
  signInWithOAuth as requestOAuthUrl,
  signOut as signOutOfService,
  type OAuthProvider,
  type Session,
  type User,
} from '@/shared/lib/supabase';

/** The hosted service's session as the slice last read it. */
export type AcademySession = Session;
export type AcademyUser = User;

export interface AcademySlice {
  /** The top-level screen; every start begins in "developer". */
  appMode: AppMode;
  academyUser: User | null;
  academySession: Session | null;
  /** A session is present: opens the sign-in gate. */
  isAuthenticated: boolean;
  /** A sign-in request is running. */
  authLoading: boolean;
  /** The message of the last failed sign-in. */
  authError: string | null;
  setAppMode: (mode: AppMode) => void;
  signIn: (email: string, password: string) => Promise<void>;
  signInWithOAuth: (provider: OAuthProvider) => Promise<void>;
  /** Completes a provider sign-in from the app's deep link. */
  completeOAuthSignIn: (link: string) => Promise<void>;
  /** Throws when the service's sign-out throws; the state then stays. */
  signOut: () => Promise<void>;
  /** Restores a stored sign-in session; any failure leaves the state as it was. */
  loadSession: () => Promise<void>;
}

const message = (err: unknown): string => (err instanceof Error ? err.message : String(err));

export const createAcademySlice: SliceCreator<AcademySlice> = (set) => {
  async function readSession(): Promise<void> {
    const { session, user } = await getSession();
    set({ academyUser: user, academySession: session, isAuthenticated: session !== null });
  }

  return {
    appMode: 'developer',
    academyUser: null,
    academySession: null,
    isAuthenticated: false,
    authLoading: false,
    authError: null,

    setAppMode: (mode) => set({ appMode: mode }),

    signIn: async (email, password) => {
      set({ authLoading: true, authError: null });
      try {
        const { error } = await signInWithEmail(email, password);
        if (error) {
          set({ authLoading: false, authError: error.message });
          return;
        }
        await readSession();
        set({ authLoading: false });
      } catch (err) {
        set({ authLoading: false, authError: message(err) });
      }
    },

    signInWithOAuth: async (provider) => {
      // A build without the hosted service has nowhere to sign in: say so rather than do nothing.
      if (SUPABASE_URL === '') {
        set({ authLoading: false, authError: t('signInNotConfigured') });
        return;
      }
      set({ authLoading: true, authError: null });
      try {
        const { url, error } = await requestOAuthUrl(provider);
        if (error) {
          set({ authLoading: false, authError: error.message });
          return;
        }
        if (url) await openUrl(url);
        set({ authLoading: false });
      } catch (err) {
        set({ authLoading: false, authError: message(err) });
      }
    },

    completeOAuthSignIn: async (link) => {
      set({ authLoading: true, authError: null });
      try {
        const { error } = await completeOAuthCallback(link);
        if (error) {
          set({ authLoading: false, authError: error });
          return;
        }
        await readSession();
        set({ authLoading: false });
      } catch (err) {
        set({ authLoading: false, authError: message(err) });
      }
    },

    signOut: async () => {
      const { error } = await signOutOfService();
      // A refused sign-out at the service still ends the local session: the client removed it.
      if (error) console.warn('[signOut]', error.message);
      set({ academyUser: null, academySession: null, isAuthenticated: false, authError: null });
    },

    loadSession: async () => {
      try {
        await readSession();
      } catch {
        // The state stays.
      }
    },
  };
};
