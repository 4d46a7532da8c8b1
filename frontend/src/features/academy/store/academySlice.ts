import type { AppMode } from '@/shared/lib/types';
import type { SliceCreator } from '@/store/types';

/** The hosted service's session as the slice last read it. */
export interface AcademySession {
  access_token: string;
  refresh_token?: string;
  expires_at?: number;
  user?: { id: string; email?: string };
}

export interface AcademySlice {
  appMode: AppMode;
  isAuthenticated: boolean;
  academySession: AcademySession | null;
  /** Restores a stored sign-in session; any failure leaves the user signed out. */
  loadSession: () => Promise<void>;
}

export const createAcademySlice: SliceCreator<AcademySlice> = () => ({
  appMode: 'developer',
  isAuthenticated: false,
  academySession: null,
  // The hosted sign-in client is not part of this build yet: there is no stored
  // session to restore, so the user stays signed out.
  loadSession: async () => {},
});
