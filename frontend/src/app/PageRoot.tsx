import { App } from './App';
import { Toaster } from '@/components/ui/sonner';
import { TooltipProvider } from '@/components/ui/tooltip';
import { ErrorBoundary } from './ErrorBoundary';
import { AfterFirstScreen } from './firstScreen';
import { t } from '@/shared/i18n';
import { useTypedKeysKeepTheirField } from '@/shared/hooks/useTypedKeysKeepTheirField';

const TOAST_STYLE = {
  background: '#1a1b1e',
  border: '1px solid rgba(255,255,255,0.06)',
  color: '#E6E6E9',
  fontSize: '12px',
  fontFamily: "'Monaspace Neon', 'SF Mono', 'Fira Code', monospace",
};

/** Everything the entry renders into "root": page-wide error screen, tooltip delay, App, notifications. */
export function PageRoot() {
  useTypedKeysKeepTheirField(document.body);
  return (
    <ErrorBoundary fallbackTitle={t('criticalError')}>
      <TooltipProvider delayDuration={300}>
        <App />
        {/* A toast raised before it mounts is shown once it does. */}
        <AfterFirstScreen>
          <Toaster position="bottom-right" offset={16} gap={8} toastOptions={{ style: TOAST_STYLE }} />
        </AfterFirstScreen>
      </TooltipProvider>
    </ErrorBoundary>
  );
}
