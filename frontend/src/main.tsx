import './index.css';
import { StrictMode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { detectLocale, setLocale } from '@/shared/i18n';
import { initAnalytics, sessionDurationSeconds, trackEvent } from '@/shared/lib/analytics';
import { APP_VERSION } from '@/shared/lib/constants';
import { installStyleNonce } from '@/style/nonce';
import { PageRoot } from '@/app/PageRoot';

const loadedAt = Date.now();

async function start(): Promise<void> {
  installStyleNonce();

  // The Russian table is in place before anything is drawn.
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

  // The first drawing and its effects (the listeners, the start-up sequence) run in this task: a
  // scheduled render waits for the page's message channel, which WebKit routes through another
  // process and answers late while the page is still loading.
  const root = createRoot(rootElement);
  flushSync(() =>
    root.render(
      <StrictMode>
        <PageRoot />
      </StrictMode>,
    ),
  );
}

void start();
