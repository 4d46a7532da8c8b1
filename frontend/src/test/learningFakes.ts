// Page tests of the learning screens: both loopback fakes, the page's modules loaded against
// them, and a signed-in learner of the hosted fake.
import { vi } from 'vitest';
import { fakeHost } from '@/test/fakeHost';
import {
  startHostedService,
  startMakerApi,
  type HostedServiceFake,
  type MakerApiFake,
} from '../../../e2e/fakes/index.js';

export interface LearningFakes {
  hosted: HostedServiceFake;
  api: MakerApiFake;
  store: typeof import('@/store');
  supabase: typeof import('@/shared/lib/supabase');
  i18n: typeof import('@/shared/i18n');
  close(): Promise<void>;
  signIn(): Promise<string>;
  reset(): Promise<void>;
}

export const LEARNER = { email: 'ann@example.com', password: 'right-pw', full_name: 'Ann Learner' };

function installBackEnd() {
  const credentials = new Map<string, string>();
  fakeHost.on('credential_read', (a) => credentials.get(String(a?.name)) ?? null);
  fakeHost.on('credential_write', (a) => {
    credentials.set(String(a?.name), String(a?.value));
    return null;
  });
  fakeHost.on('credential_delete', (a) => {
    credentials.delete(String(a?.name));
    return null;
  });
  fakeHost.on('db_get_setting', () => null);
  fakeHost.on('db_set_setting', () => null);
  fakeHost.on('db_get_all_settings', () => ({}));
}

export async function startLearningFakes(
  tables: Record<string, Record<string, unknown>[]> = {},
): Promise<LearningFakes> {
  const hosted = await startHostedService({ users: [LEARNER], tables });
  const api = await startMakerApi();
  vi.resetModules();
  vi.doMock('@/shared/lib/constants', async (original) => ({
    ...(await original<typeof import('@/shared/lib/constants')>()),
    SUPABASE_URL: hosted.url,
    SUPABASE_ANON_KEY: hosted.anonKey,
    SUPABASE_REQUEST_TIMEOUT_MS: 3000,
    API_BASE: api.url,
  }));
  const store = await import('@/store');
  const supabase = await import('@/shared/lib/supabase');
  const i18n = await import('@/shared/i18n');
  supabase.supabase?.auth.stopAutoRefresh();
  const fakes: LearningFakes = {
    hosted,
    api,
    store,
    supabase,
    i18n,
    async close() {
      vi.doUnmock('@/shared/lib/constants');
      await Promise.all([hosted.close(), api.close()]);
    },
    /** Signs the learner in through the store; answers the access token. */
    async signIn() {
      installBackEnd();
      await store.useAppStore.getState().signIn(LEARNER.email, LEARNER.password);
      const token = store.useAppStore.getState().academySession?.access_token;
      if (!token) throw new Error('sign-in against the fake failed');
      return token;
    },
    async reset() {
      await supabase.supabase?.auth.signOut({ scope: 'local' });
      store.useAppStore.setState(store.useAppStore.getInitialState(), true);
      api.clearScripts();
      hosted.clearScripts();
      api.requests.length = 0;
      hosted.requests.length = 0;
    },
  };
  return fakes;
}

export const userIdOf = (f: LearningFakes): string => f.store.useAppStore.getState().academyUser?.id ?? '';
