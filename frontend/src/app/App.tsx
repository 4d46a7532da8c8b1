import { useEffect, useRef, useState } from 'react';
import { MorivLogo } from '@/shared/components/MorivLogo';
import { useAppStore } from '@/store';
import { SUPABASE_URL } from '@/shared/lib/constants';
import { useAuthLinks } from '@/features/academy';
import { useUpdateChecker } from '@/features/updates';
import { OnceShown } from '@/shared/lib/lazy';
import { afterNextFrame } from '@/shared/lib/afterFrame';
import { ViewBoundary } from './AreaBoundary';
import { AuthScreen, prefetchViews, preloadProjectViews, UpdateDialog } from './lazyViews';
import { openProject, workspaceOperations } from './projectWorkflow';
import { useKeyboardShortcuts } from './shortcuts';
import { revealMainWindow, runStartupSequence } from './startup';
import { QuitGuard } from './QuitGuard';
import { SplashOverlay } from './SplashOverlay';
import { afterFirstScreen, markFirstScreenDrawn } from './firstScreen';
import { WorkspaceShell } from './WorkspaceShell';
import { useWorkspaceListeners } from './workspaceListeners';

const FIRST_SCREEN_AT_LATEST_MS = 500;

/** The root view: runs the start-up sequence once, then shows the workspace under the fading splash. */
export function App() {
  const [appReady, setAppReady] = useState(false);
  const [defaultShell, setDefaultShell] = useState('');
  const isAuthenticated = useAppStore((s) => s.isAuthenticated);
  const started = useRef(false);
  const [updateDialogOpen, setUpdateDialogOpen] = useState(false);
  // The check at start waits for the first screen: the window's start does not wait for it.
  const { checkForUpdate } = useUpdateChecker(afterFirstScreen);
  // Registered from the first drawing on, before the start-up sequence runs.
  useWorkspaceListeners({
    onCheckUpdates: () => {
      void checkForUpdate();
      setUpdateDialogOpen(true);
    },
    onOpenUpdateDialog: () => setUpdateDialogOpen(true),
  });

  // A provider sign-in comes back as a link the desktop hands over.
  useAuthLinks();

  // The keys work from the first drawing on, before the workspace is shown.
  useKeyboardShortcuts(workspaceOperations);

  useEffect(() => {
    // Once per page load, also under the development double-mount.
    if (started.current) return;
    started.current = true;
    runStartupSequence({
      onDefaultShell: setDefaultShell,
      openProject: (path) => {
        // The last project's layout and terminal load while the host opens it.
        preloadProjectViews();
        void openProject(path);
      },
    })
      .catch((err: unknown) => console.error('[Startup]', err))
      .finally(() => {
        setAppReady(true);
        // Once "main" is shown the rest of the page's code comes in the background.
        prefetchViews(revealMainWindow());
      });
  }, []);

  // Once the first screen is drawn, what it did not need mounts (a window hidden at once draws no
  // frame: the timer stands in).
  useEffect(() => {
    if (appReady) afterNextFrame(markFirstScreenDrawn, FIRST_SCREEN_AT_LATEST_MS);
  }, [appReady]);

  if (!appReady) {
    return (
      <div className="flex h-full w-full items-center justify-center">
        <MorivLogo height={56} className="splash-pulse text-m-text-dim" />
        <QuitGuard />
      </div>
    );
  }

  // Without the hosted service configured there is no one to sign in with: no gate.
  const signInRequired = SUPABASE_URL !== '' && !isAuthenticated;
  return (
    <>
      {signInRequired ? (
        <ViewBoundary name="signIn">
          <AuthScreen />
        </ViewBoundary>
      ) : (
        <WorkspaceShell defaultShell={defaultShell} />
      )}
      <SplashOverlay ready={appReady} withBackground={signInRequired} />
      <OnceShown when={updateDialogOpen}>
        <ViewBoundary name="update">
          <UpdateDialog open={updateDialogOpen} onOpenChange={setUpdateDialogOpen} />
        </ViewBoundary>
      </OnceShown>
      <QuitGuard />
    </>
  );
}
