// Sign-in and session storage through the real hosted-service client, against the loopback fake
// of the service. The desktop host is the test host, its credential store and settings table two maps.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { fakeHost } from '@/test/fakeHost';
import { startHostedService, type HostedServiceFake } from '../../../../e2e/fakes/index.js';

let fake: HostedServiceFake;
let mod: {
  store: typeof import('@/store');
  supabase: typeof import('@/shared/lib/supabase');
  PageRoot: typeof import('@/app/PageRoot').PageRoot;
  ProfileButton: typeof import('@/features/academy').ProfileButton;
  registerAuthLinkListener: typeof import('@/features/academy').registerAuthLinkListener;
};

const credentials = new Map<string, string>();
const settings = new Map<string, string>();
let keyringUp = true;

function installBackEnd() {
  fakeHost.on('credential_read', (a) => {
    if (!keyringUp) throw 'Secret Service unavailable';
    return credentials.get(String(a?.name)) ?? null;
  });
  fakeHost.on('credential_write', (a) => {
    if (!keyringUp) throw 'Secret Service unavailable';
    credentials.set(String(a?.name), String(a?.value));
    return null;
  });
  fakeHost.on('credential_delete', (a) => {
    if (!keyringUp) throw 'Secret Service unavailable';
    credentials.delete(String(a?.name));
    return null;
  });
  fakeHost.on('db_get_setting', (a) => settings.get(String(a?.key)) ?? null);
  fakeHost.on('db_set_setting', (a) => {
    settings.set(String(a?.key), String(a?.value));
    return null;
  });
  fakeHost.on('db_get_all_settings', () => Object.fromEntries(settings));
  fakeHost.on('db_list_projects', () => []);
}

const SESSION_KEY = 'sb-127-auth-token';
const ENTRY = `supabase_${SESSION_KEY}`;
const state = () => mod.store.useAppStore.getState();

beforeAll(async () => {
  fake = await startHostedService({
    users: [
      { email: 'ann@example.com', password: 'right-pw', full_name: 'alpha beta gamma' },
      { email: 'xeno@example.com', password: 'pw2' },
    ],
  });
  vi.resetModules();
  vi.doMock('@/shared/lib/constants', async (original) => ({
    ...(await original<typeof import('@/shared/lib/constants')>()),
    SUPABASE_URL: fake.url,
    SUPABASE_ANON_KEY: fake.anonKey,
    SUPABASE_REQUEST_TIMEOUT_MS: 1500,
  }));
  mod = {
    store: await import('@/store'),
    supabase: await import('@/shared/lib/supabase'),
    PageRoot: (await import('@/app/PageRoot')).PageRoot,
    ProfileButton: (await import('@/features/academy')).ProfileButton,
    registerAuthLinkListener: (await import('@/features/academy')).registerAuthLinkListener,
  };
  mod.supabase.supabase?.auth.stopAutoRefresh();
  // A guard against hangs: importing the whole page afresh is slow on a loaded machine.
}, 120000);

afterAll(async () => {
  vi.doUnmock('@/shared/lib/constants');
  await fake.close();
});

beforeEach(() => {
  credentials.clear();
  settings.clear();
  keyringUp = true;
  fake.clearScripts();
  fake.accessTokenLifetime = 3600;
  installBackEnd();
});

afterEach(async () => {
  await mod.supabase.supabase?.auth.signOut({ scope: 'local' });
  mod.store.useAppStore.setState(mod.store.useAppStore.getInitialState(), true);
});

/** A real session of the fake, as the client stores it. */
async function realSessionText(email = 'ann@example.com', password = 'right-pw'): Promise<string> {
  const res = await fetch(`${fake.url}/auth/v1/token?grant_type=password`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', apikey: fake.anonKey },
    body: JSON.stringify({ email, password }),
  });
  return JSON.stringify(await res.json());
}

describe('storage adapter', () => {
  const { getItem, setItem, removeItem } = {
    getItem: (n: string) => mod.supabase.storageAdapter.getItem(n) as Promise<string | null>,
    setItem: (n: string, v: string) => mod.supabase.storageAdapter.setItem(n, v) as Promise<void>,
    removeItem: (n: string) => mod.supabase.storageAdapter.removeItem(n) as Promise<void>,
  };

  it('answers from the credential store and leaves the settings table alone', async () => {
    credentials.set('supabase_k', 'stored');
    settings.set('k', 'legacy');
    expect(await getItem('k')).toBe('stored');
    expect(settings.get('k')).toBe('legacy');
  });

  it("moves an earlier version's settings entry into the credential store", async () => {
    settings.set('k', 'legacy-session');
    expect(await getItem('k')).toBe('legacy-session');
    expect(credentials.get('supabase_k')).toBe('legacy-session');
    expect(settings.get('k')).toBe('__removed__');
    expect(await getItem('k')).toBe('legacy-session');
  });

  it.each([['__removed__'], [''], [null]])('reads the setting %j as no entry', async (value) => {
    if (value !== null) settings.set('k', value);
    expect(await getItem('k')).toBeNull();
    expect(credentials.size).toBe(0);
  });

  it('without a Secret Service keeps nothing and never falls back to the settings table', async () => {
    keyringUp = false;
    await setItem('k', 'session-text');
    expect([...settings.values()]).toEqual(['__removed__']);
    expect(await getItem('k')).toBeNull();
    // An old row is still readable, but stays until the credential store can take it.
    settings.set('k2', 'legacy');
    expect(await getItem('k2')).toBe('legacy');
    expect(settings.get('k2')).toBe('legacy');
    await removeItem('k2');
    expect(settings.get('k2')).toBe('__removed__');
  });

  it('names every entry with the supabase_ prefix and marks the setting removed', async () => {
    await setItem('sb-x-auth-token', 'v');
    expect([...credentials.keys()]).toEqual(['supabase_sb-x-auth-token']);
    expect(settings.get('sb-x-auth-token')).toBe('__removed__');
    await removeItem('sb-x-auth-token');
    expect(credentials.size).toBe(0);
  });
});

describe('slice against the hosted service', () => {
  it('signs in with a password: the session goes to the credential store only', async () => {
    await state().signIn('ann@example.com', 'wrong');
    expect(state()).toMatchObject({
      isAuthenticated: false,
      authLoading: false,
      authError: 'Invalid login credentials',
    });

    await state().signIn('ann@example.com', 'right-pw');
    expect(state()).toMatchObject({ isAuthenticated: true, authLoading: false, authError: null });
    expect(state().academyUser?.email).toBe('ann@example.com');
    const stored = JSON.parse(credentials.get(ENTRY) ?? '{}');
    expect(stored.access_token).toBe(state().academySession?.access_token);
    expect(fake.acceptsAccessToken(stored.access_token)).toBe(true);
    for (const value of settings.values()) expect(value).toBe('__removed__');
  });

  it('restores a stored session, and a legacy one, at load', async () => {
    credentials.set(ENTRY, await realSessionText());
    await state().loadSession();
    expect(state().isAuthenticated).toBe(true);

    mod.store.useAppStore.setState({ isAuthenticated: false, academySession: null, academyUser: null });
    credentials.clear();
    await mod.supabase.supabase?.auth.signOut({ scope: 'local' });
    settings.set(SESSION_KEY, await realSessionText('xeno@example.com', 'pw2'));
    await state().loadSession();
    expect(state().academyUser?.email).toBe('xeno@example.com');
    expect(settings.get(SESSION_KEY)).toBe('__removed__');
    expect(JSON.parse(credentials.get(ENTRY) ?? '{}').user.email).toBe('xeno@example.com');
  });

  it('refreshes an expiring session and rewrites the entry; a revoked refresh token signs out', async () => {
    fake.accessTokenLifetime = -5; // stored already expired
    const first = await realSessionText();
    fake.accessTokenLifetime = 3600;
    credentials.set(ENTRY, first);
    await state().loadSession();
    expect(state().isAuthenticated).toBe(true);
    const rewritten = JSON.parse(credentials.get(ENTRY) ?? '{}');
    expect(rewritten.refresh_token).not.toBe(JSON.parse(first).refresh_token);
    expect(fake.requests.some((r) => r.query.grant_type === 'refresh_token')).toBe(true);

    await mod.supabase.supabase?.auth.signOut({ scope: 'local' });
    mod.store.useAppStore.setState({ isAuthenticated: false, academySession: null, academyUser: null });
    fake.accessTokenLifetime = -5;
    credentials.set(ENTRY, await realSessionText());
    fake.accessTokenLifetime = 3600;
    fake.revokeRefreshTokens();
    await state().loadSession();
    expect(state().isAuthenticated).toBe(false);
    expect(credentials.has(ENTRY)).toBe(false);
  });

  it('signing out ends the session at the service and removes the entry', async () => {
    await state().signIn('ann@example.com', 'right-pw');
    const token = state().academySession!.access_token;
    await state().signOut();
    expect(state()).toMatchObject({ isAuthenticated: false, academySession: null, academyUser: null });
    expect(credentials.has(ENTRY)).toBe(false);
    expect(fake.acceptsAccessToken(token)).toBe(false);

    // A service failing at sign-out still ends the session here.
    await state().signIn('ann@example.com', 'right-pw');
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    fake.script('POST /auth/v1/logout', { status: 500, json: { msg: 'down' } });
    await state().signOut();
    expect(credentials.has(ENTRY)).toBe(false);
    expect(state().isAuthenticated).toBe(false);
  });

  it('a failing or silent service gives a message, never a stuck loading flag', async () => {
    fake.script('POST /auth/v1/token', { status: 500, json: { msg: 'Database unavailable' } }, 5);
    await state().signIn('ann@example.com', 'right-pw');
    expect(state()).toMatchObject({ authLoading: false, isAuthenticated: false });
    expect(state().authError).toBeTruthy();

    fake.clearScripts();
    fake.script('POST /auth/v1/token', { hang: true }, 5);
    await state().signIn('ann@example.com', 'right-pw');
    expect(state()).toMatchObject({ authLoading: false, isAuthenticated: false });
    expect(state().authError).toMatch(/did not answer in time/);
  });

  it('asks for the provider address with PKCE and completes it from the deep link', async () => {
    await state().signInWithOAuth('github');
    const opened = fakeHost.callsTo('plugin:shell|open');
    expect(opened).toHaveLength(1);
    const url = new URL(String(opened[0].args?.path));
    expect(`${url.origin}${url.pathname}`).toBe(`${fake.url}/auth/v1/authorize`);
    expect(url.searchParams.get('provider')).toBe('github');
    expect(url.searchParams.get('redirect_to')).toBe('https://moriv.dev/auth/desktop-callback');
    expect(url.searchParams.get('flow_type')).toBe('pkce');
    expect(url.searchParams.get('code_challenge_method')).toBe('s256');
    expect(credentials.has(`${ENTRY}-code-verifier`)).toBe(true);
    expect(state()).toMatchObject({ authLoading: false, isAuthenticated: false });

    const code = fake.issueCode('ann@example.com', url.searchParams.get('code_challenge')!);
    const refused: [string, string][] = [
      [`moriv://auth/desktop-callback?code=${code}&next=https://evil.example`, 'The sign-in link is not valid'],
      [`moriv://auth/other?code=${code}`, 'Not a sign-in link'],
      [`https://auth/desktop-callback?code=${code}`, 'Not a sign-in link'],
      ['moriv://auth/desktop-callback?error=access_denied', 'The sign-in link is not valid'],
      ['moriv://auth/desktop-callback?code=a%20b', 'The sign-in link is not valid'],
    ];
    for (const [link, error] of refused) {
      await state().completeOAuthSignIn(link);
      expect(state().authError, link).toBe(error);
    }
    expect(fake.requests.filter((r) => r.query.grant_type === 'pkce')).toHaveLength(0);

    await state().completeOAuthSignIn(`moriv://auth/desktop-callback?code=${code}`);
    expect(state()).toMatchObject({ isAuthenticated: true, authError: null, authLoading: false });
    expect(credentials.has(`${ENTRY}-code-verifier`)).toBe(false);

    // A link without a sign-in in progress is refused before the service is asked.
    await state().completeOAuthSignIn(`moriv://auth/desktop-callback?code=${code}`);
    expect(state().authError).toBe('No sign-in is waiting for this link');
  });

  it("a sign-in link the desktop hands over completes the sign-in; the program's other links are left alone", async () => {
    const remove = mod.registerAuthLinkListener();
    const exchanges = () => fake.requests.filter((r) => r.query.grant_type === 'pkce').length;
    const before = exchanges();
    await state().signInWithOAuth('google');
    const url = new URL(String(fakeHost.callsTo('plugin:shell|open').at(-1)?.args?.path));
    const code = fake.issueCode('xeno@example.com', url.searchParams.get('code_challenge')!);

    fakeHost.emit('deep-link://new-url', [
      'moriv://open?project=/tmp',
      `https://auth/desktop-callback?code=${code}`,
      42,
    ]);
    fakeHost.emit('deep-link://new-url', `moriv://auth/desktop-callback?code=${code}`);
    await new Promise((r) => setTimeout(r, 0));
    expect(state()).toMatchObject({ authLoading: false, authError: null, isAuthenticated: false });
    expect(exchanges()).toBe(before);

    fakeHost.emit('deep-link://new-url', [`moriv://auth/desktop-callback?code=${code}`]);
    await waitFor(() => expect(state().isAuthenticated).toBe(true));
    expect(state().academyUser?.email).toBe('xeno@example.com');
    expect(exchanges()).toBe(before + 1);

    remove();
    await new Promise((r) => setTimeout(r, 0));
    expect(fakeHost.listenerCount('deep-link://new-url')).toBe(0);
  });
});

describe('sign-in gate and screen', () => {
  it('a stored session opens the workspace without the sign-in screen', async () => {
    credentials.set(ENTRY, await realSessionText());
    render(<mod.PageRoot />);
    await waitFor(() => expect(screen.getByTestId('workspace-area')).toBeInTheDocument());
    expect(screen.queryByTestId('auth-screen')).toBeNull();
  });

  it('the form: disabled rules, kept values after a failure, then the workspace', async () => {
    const user = userEvent.setup();
    render(<mod.PageRoot />);
    await waitFor(() => expect(screen.getByTestId('auth-screen')).toBeInTheDocument());
    expect(screen.getByText('AI Workspace for Developers')).toBeInTheDocument();
    const email = screen.getByPlaceholderText('Email');
    const password = screen.getByPlaceholderText('Password');
    const submit = screen.getByRole('button', { name: 'Sign In' });
    expect(submit).toBeDisabled();
    await user.type(email, 'ann@example.com');
    expect(submit).toBeDisabled();
    await user.clear(email);
    await user.type(password, 'wrong');
    expect(submit).toBeDisabled();
    await user.type(email, 'ann@example.com');
    expect(submit).toBeEnabled();

    await user.keyboard('{Enter}');
    expect(await screen.findByRole('alert')).toHaveTextContent('Invalid login credentials');
    expect(email).toHaveValue('ann@example.com');
    expect(password).toHaveValue('wrong');

    // While a request runs: fields and buttons disabled, "..." on the button, message gone.
    fake.script('POST /auth/v1/token', { delayMs: 300, status: 200, json: JSON.parse(await realSessionText()) });
    await user.clear(password);
    await user.type(password, 'right-pw');
    await user.click(submit);
    expect(screen.getByRole('button', { name: '...' })).toBeDisabled();
    expect(email).toBeDisabled();
    expect(screen.getByRole('button', { name: /GitHub/ })).toBeDisabled();
    expect(screen.queryByRole('alert')).toBeNull();
    await waitFor(() => expect(screen.getByTestId('workspace-area')).toBeInTheDocument());
  });

  it('the profile button shows initials and signs out to the sign-in screen', async () => {
    const user = userEvent.setup();
    await state().signIn('ann@example.com', 'right-pw');
    render(<mod.ProfileButton />);
    const button = screen.getByTestId('profile-button');
    expect(button).toHaveTextContent('AB');
    expect(button).toHaveTextContent('alpha beta gamma');
    await user.click(button);
    expect(await screen.findByText('Signed in as')).toBeInTheDocument();
    expect(screen.getByText('ann@example.com')).toBeInTheDocument();
    await user.click(screen.getByRole('menuitem', { name: 'Sign Out' }));
    await waitFor(() => expect(state().isAuthenticated).toBe(false));
    expect(credentials.has(ENTRY)).toBe(false);
    await act(async () => {});
    expect(screen.getByTestId('profile-button')).toHaveTextContent('Sign In');
  });
});
