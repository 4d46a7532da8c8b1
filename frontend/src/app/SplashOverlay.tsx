import { useEffect, useState } from 'react';
import { MorivLogo } from '@/shared/components/MorivLogo';
import { cn } from '@/style/cn';

// Removal does not depend on the transition's end event alone: a page that never
// fires it (no animation frames while hidden) still loses the layer.
const FADE_MS = 500;

/** The pulsing word mark; fades out once the page is ready, then leaves the page. */
export function SplashOverlay({ ready, withBackground }: { ready: boolean; withBackground: boolean }) {
  const [fading, setFading] = useState(false);
  const [done, setDone] = useState(false);

  useEffect(() => {
    if (!ready) return;
    const frame = requestAnimationFrame(() => setFading(true));
    const fallback = setTimeout(() => setDone(true), FADE_MS + 200);
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(fallback);
    };
  }, [ready]);

  if (done) return null;
  return (
    <div
      data-testid="splash-overlay"
      aria-hidden
      onTransitionEnd={() => setDone(true)}
      className={cn(
        'fixed inset-0 z-[100] flex items-center justify-center transition-opacity duration-500',
        withBackground && 'splash-overlay',
        fading ? 'pointer-events-none opacity-0' : 'opacity-100',
      )}
    >
      <MorivLogo height={56} className="splash-pulse relative z-[1] text-m-text-dim" />
    </div>
  );
}
