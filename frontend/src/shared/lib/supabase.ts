// The one client of the hosted authentication and database service. Its session is kept in the
// desktop's credential store through `storageAdapter`, never in the settings table: an earlier
// version's settings entry is moved out on first read and the row overwritten with a marker.
import {
  createClient,
  type Session,
  type SupabaseClient,
  type SupportedStorage,
  type User,
} from '@supabase/supabase-js';
import { credentials, db } from './bridge';
import { MAKER_WEB_ORIGIN, SUPABASE_ANON_KEY, SUPABASE_REQUEST_TIMEOUT_MS, SUPABASE_URL } from './constants';

export type { Session, User };

/** The settings-table text that marks an entry as deleted. */
export const REMOVED_SETTING = '__removed__';
/** The credential-store names the back end accepts begin with this. */
export const CREDENTIAL_PREFIX = 'supabase_';

export type OAuthProvider = 'github' | 'google';

/** The page address the providers send the browser back to; the site hands it to the app's deep link. */
export const OAUTH_REDIRECT = `${MAKER_WEB_ORIGIN}/auth/desktop-callback`;

async function ignoring(step: () => Promise<unknown>): Promise<void> {
  try {
    await step();
  } catch {
    // Storage failures never reach the client: it then simply has no stored session.
  }
}

export const storageAdapter: SupportedStorage = {
  async getItem(name: string): Promise<string | null> {
    let stored: string | null;
    try {
      stored = await credentials.read(CREDENTIAL_PREFIX + name);
    } catch {
      stored = null;
    }
    if (typeof stored === 'string') return stored;

    let legacy: string | null;
    try {
      legacy = await db.settings.get(name);
    } catch {
      return null;
    }
    if (typeof legacy !== 'string' || legacy === '' || legacy === REMOVED_SETTING) return null;
    // An earlier version kept this in the settings table: move it, and wipe the row only once the
    // credential store holds it, so a locked keyring does not lose the session.
    try {
      await credentials.write(CREDENTIAL_PREFIX + name, legacy);
      await db.settings.set(name, REMOVED_SETTING);
    } catch {
      // The move failed: the text is still the answer.
    }
    return legacy;
  },

  async setItem(name: string, value: string): Promise<void> {
    await ignoring(() => credentials.write(CREDENTIAL_PREFIX + name, value));
    await ignoring(() => db.settings.set(name, REMOVED_SETTING));
  },

  async removeItem(name: string): Promise<void> {
    await ignoring(() => credentials.delete(CREDENTIAL_PREFIX + name));
    await ignoring(() => db.settings.set(name, REMOVED_SETTING));
  },
};

/** Fetch that gives up after `timeoutMs`, so a service that never answers cannot hold a spinner. */
export function fetchWithTimeout(timeoutMs: number): typeof fetch {
  return async (input, init) => {
    const controller = new AbortController();
    const outer = init?.signal;
    if (outer) outer.addEventListener('abort', () => controller.abort(outer.reason), { once: true });
    const timer = setTimeout(
      () => controller.abort(new Error('The sign-in service did not answer in time')),
      timeoutMs,
    );
    try {
      return await fetch(input, { ...init, signal: controller.signal });
    } catch (err) {
      // The timeout itself is the cause; the abort error it raised says nothing more.
      // eslint-disable-next-line preserve-caught-error
      if (controller.signal.aborted && !outer?.aborted) throw new Error('The sign-in service did not answer in time');
      throw err;
    } finally {
      clearTimeout(timer);
    }
  };
}

/** A client of the service at `url`, its session kept through the adapter, PKCE for providers. */
export function createHostedClient(
  url: string,
  anonKey: string,
  timeoutMs = SUPABASE_REQUEST_TIMEOUT_MS,
): SupabaseClient {
  return createClient(url, anonKey, {
    global: { fetch: fetchWithTimeout(timeoutMs) },
    auth: {
      storage: storageAdapter,
      persistSession: true,
      autoRefreshToken: true,
      detectSessionInUrl: false,
      flowType: 'pkce',
    },
  });
}

/** Null when the build does not configure the service: every sign-in then answers with nothing. */
export const supabase: SupabaseClient | null = SUPABASE_URL
  ? createHostedClient(SUPABASE_URL, SUPABASE_ANON_KEY)
  : null;

export async function getSession(): Promise<{ session: Session | null; user: User | null }> {
  if (!supabase) return { session: null, user: null };
  const { data } = await supabase.auth.getSession();
  return { session: data.session, user: data.session?.user ?? null };
}

export async function signInWithEmail(email: string, password: string) {
  if (!supabase) return { data: { session: null, user: null }, error: null };
  return supabase.auth.signInWithPassword({ email, password });
}

export async function signInWithOAuth(provider: OAuthProvider): Promise<{ url: string | null; error: Error | null }> {
  if (!supabase) return { url: null, error: null };
  const { data, error } = await supabase.auth.signInWithOAuth({
    provider,
    options: { redirectTo: OAUTH_REDIRECT, skipBrowserRedirect: true, queryParams: { flow_type: 'pkce' } },
  });
  return { url: data?.url ?? null, error };
}

/** Ends the session at the service; when the service refuses or fails, still ends it here. */
export async function signOut(): Promise<{ error: Error | null }> {
  if (!supabase) return { error: null };
  const result = await supabase.auth.signOut();
  if (result.error) await supabase.auth.signOut({ scope: 'local' });
  return result;
}

export type CallbackCheck = { code: string } | { error: string };

/**
 * Checks a "moriv://auth/desktop-callback?code=…" deep link: that scheme, that path and a `code`
 * as the only parameter; anything else is refused before it reaches the client.
 */
export function parseAuthCallback(link: string): CallbackCheck {
  let url: URL;
  try {
    url = new URL(link);
  } catch {
    return { error: 'Not a sign-in link' };
  }
  // "moriv://auth/desktop-callback": the host is "auth", the path "/desktop-callback".
  if (url.protocol !== 'moriv:' || url.host !== 'auth' || url.pathname !== '/desktop-callback' || url.hash)
    return { error: 'Not a sign-in link' };
  const keys = [...url.searchParams.keys()];
  const code = url.searchParams.get('code') ?? '';
  if (keys.length !== 1 || keys[0] !== 'code' || !/^[A-Za-z0-9._~-]{1,512}$/.test(code))
    return { error: 'The sign-in link is not valid' };
  return { code };
}

/** Completes a provider sign-in from its deep link; needs the verifier stored when it began. */
export async function completeOAuthCallback(link: string): Promise<{ error: string | null }> {
  const checked = parseAuthCallback(link);
  if ('error' in checked) return { error: checked.error };
  if (!supabase) return { error: null };
  const verifierKey = `${(supabase.auth as unknown as { storageKey: string }).storageKey}-code-verifier`;
  if (!(await storageAdapter.getItem(verifierKey))) return { error: 'No sign-in is waiting for this link' };
  const { error } = await supabase.auth.exchangeCodeForSession(checked.code);
  return { error: error ? error.message : null };
}
