import { isDesktopHost } from '@/shared/lib/bridge';
import { useAppStore } from '@/store';
import { createUpdateChecker } from './updateChecker';

/** The page's one checker, over the real store and the host's updater. */
export const updateChecker = createUpdateChecker({
  inHost: isDesktopHost,
  load: () => import('@/shared/lib/updater'),
  store: () => useAppStore.getState(),
});
