import { useEffect, useRef, useState } from 'react';
import { MorivLogo } from '@/shared/components/MorivLogo';
import { useAppStore } from '@/store';
import { openProject } from './projectWorkflow';
import { revealMainWindow, runStartupSequence } from './startup';
import { SplashOverlay } from './SplashOverlay';
import { WorkspaceShell } from './WorkspaceShell';

/** The root view: runs the start-up sequence once, then shows the workspace under the fading splash. */
export function App() {
  const [appReady, setAppReady] = useState(false);
  const [, setDefaultShell] = useState('');
  const isAuthenticated = useAppStore((s) => s.isAuthenticated);
  const started = useRef(false);

  useEffect(() => {
    // Once per page load, also under the development double-mount.
    if (started.current) return;
    started.current = true;
    runStartupSequence({ onDefaultShell: setDefaultShell, openProject })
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
      </div>
    );
  }

  return (
    <>
      <WorkspaceShell />
      <SplashOverlay ready={appReady} withBackground={!isAuthenticated} />
    </>
  );
}
