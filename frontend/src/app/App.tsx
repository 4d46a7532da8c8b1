import { useEffect, useRef, useState } from 'react';
import { MorivLogo } from '@/shared/components/MorivLogo';
import { useAppStore } from '@/store';
import { SUPABASE_URL } from '@/shared/lib/constants';
import { AuthScreen, useAuthLinks } from '@/features/academy';
import { UpdateDialog, useUpdateChecker } from '@/features/updates';
import { openProject, workspaceOperations } from './projectWorkflow';
import { useKeyboardShortcuts } from './shortcuts';
import { revealMainWindow, runStartupSequence } from './startup';
import { QuitGuard } from './QuitGuard';
import { SplashOverlay } from './SplashOverlay';
import { WorkspaceShell } from './WorkspaceShell';
import { useWorkspaceListeners } from './workspaceListeners';

/** The root view: runs the start-up sequence once, then shows the workspace under the fading splash. */
export function App() {
  const [appReady, setAppReady] = useState(false);
  const [defaultShell, setDefaultShell] = useState('');
  const isAuthenticated = useAppStore((s) => s.isAuthenticated);
  const started = useRef(false);
  const [updateDialogOpen, setUpdateDialogOpen] = useState(false);
  const { checkForUpdate } = useUpdateChecker();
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
    runStartupSequence({ onDefaultShell: setDefaultShell, openProject: (path) => void openProject(path) })
      .catch((err: unknown) => console.error('[Startup]', err))
      .finally(() => {
        setAppReady(true);
        revealMainWindow();
      });
  }, []);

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
      {signInRequired ? <AuthScreen /> : <WorkspaceShell defaultShell={defaultShell} />}
      <SplashOverlay ready={appReady} withBackground={signInRequired} />
      <UpdateDialog open={updateDialogOpen} onOpenChange={setUpdateDialogOpen} />
      <QuitGuard />
    </>
  );
}
