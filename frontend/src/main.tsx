import './index.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { Toaster } from '@/components/ui/sonner';
import { TooltipProvider } from '@/components/ui/tooltip';
import { ErrorBoundary } from '@/shared/components/ErrorBoundary';
import { detectLocale, setLocale, t } from '@/shared/i18n';
import { initAnalytics, sessionDurationSeconds, trackEvent } from '@/shared/lib/analytics';
import { APP_VERSION } from '@/shared/lib/constants';
import { installStyleNonce } from '@/shared/lib/nonce';

const loadedAt = Date.now();

const TOAST_STYLE = {
  background: '#1a1b1e',
  border: '1px solid rgba(255,255,255,0.06)',
  color: '#E6E6E9',
  fontSize: '12px',
  fontFamily: "'Monaspace Neon', 'SF Mono', 'Fira Code', monospace",
};

async function start(): Promise<void> {
  installStyleNonce();

  const locale = detectLocale();
  if (locale !== 'en') {
    try {
      await setLocale(locale);
    } catch (err) {
      console.error('[i18n] locale not loaded:', err);
    }
  }

  initAnalytics();
  trackEvent('app_launched', { version: APP_VERSION });
  window.addEventListener('beforeunload', () => {
    trackEvent('app_closed', { session_duration_s: sessionDurationSeconds(loadedAt, Date.now()) });
  });

  const rootElement = document.getElementById('root');
  if (!rootElement) throw new Error('Root element not found');

  createRoot(rootElement).render(
    <StrictMode>
      <ErrorBoundary fallbackTitle={t('criticalError')}>
        <TooltipProvider delayDuration={300}>
          <App />
          <Toaster position="bottom-right" offset={16} gap={8} toastOptions={{ style: TOAST_STYLE }} />
        </TooltipProvider>
      </ErrorBoundary>
    </StrictMode>,
  );
}

void start();
