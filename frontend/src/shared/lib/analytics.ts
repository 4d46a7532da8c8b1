// Usage events and crash reports of the page. Both outside services are set by
// build settings that are empty by default; an empty setting means its client
// is never loaded, so a default build sends nothing at all.

import { APP_VERSION } from './constants';

export const OPT_OUT_KEY = 'moriv:telemetry-opt-out';
/** The analytics service's ingestion endpoint (its European region). */
export const ANALYTICS_HOST = 'https://eu.i.posthog.com';
export const CRASH_RELEASE = `moriv-workspace@${APP_VERSION}`;
export const IGNORED_ERRORS = ['ResizeObserver loop', 'Non-Error promise rejection captured', 'AbortError'];

export interface TelemetryConfig {
  crashEndpoint: string;
  analyticsKey: string;
}

const BUILD_CONFIG: TelemetryConfig = {
  crashEndpoint: __CRASH_ENDPOINT__,
  analyticsKey: __ANALYTICS_KEY__,
};

// Constant per build: with an empty setting the client's code is left out of the bundle.
const CRASH_REPORTING_BUILT = __CRASH_ENDPOINT__ !== '';
const ANALYTICS_BUILT = __ANALYTICS_KEY__ !== '';

type Properties = Record<string, unknown>;

interface AnalyticsClient {
  capture(name: string, properties?: Properties): void;
}

export interface CaptureContext {
  tags?: Record<string, string>;
  extra?: Record<string, unknown>;
}

interface CrashClient {
  captureException(error: unknown, context?: CaptureContext): void;
}

// Events and reports raised while a client is still loading are kept, up to a bound.
const MAX_PENDING = 100;

let initialized = false;
let analytics: AnalyticsClient | null = null;
let analyticsLoading = false;
let pendingEvents: [string, Properties | undefined][] = [];
let crash: CrashClient | null = null;
let crashLoading = false;
let pendingReports: [unknown, CaptureContext | undefined][] = [];

/** True when the user opted out: the entry holds exactly "true". Read on every call. */
export function isOptedOut(): boolean {
  try {
    return globalThis.localStorage?.getItem(OPT_OUT_KEY) === 'true';
  } catch {
    return false;
  }
}

export function isAnalyticsInitialized(): boolean {
  return initialized;
}

/** Whether either outside client has been asked to start. */
export function telemetryClientsStarted(): { crash: boolean; analytics: boolean } {
  return { crash: crashLoading || crash !== null, analytics: analyticsLoading || analytics !== null };
}

interface ReportLike {
  exception?: { values?: { type?: string; value?: string }[] };
}

/** Drops reports caused by the host bridge itself; everything else passes unchanged. */
export function filterCrashReport<T extends ReportLike>(report: T): T | null {
  const first = report.exception?.values?.[0];
  const text = `${first?.type ?? ''}: ${first?.value ?? ''}`;
  if (text.includes('__MORIV_IPC__') || text.includes('ipc://')) return null;
  return report;
}

async function startCrashReporting(endpoint: string): Promise<void> {
  if (!CRASH_REPORTING_BUILT) return;
  crashLoading = true;
  const Sentry = await import('@sentry/react');
  const dev = import.meta.env.DEV;
  Sentry.init({
    dsn: endpoint,
    release: CRASH_RELEASE,
    environment: dev ? 'development' : 'production',
    tracesSampleRate: dev ? 1.0 : 0.2,
    ignoreErrors: IGNORED_ERRORS,
    integrations: [
      // Breadcrumbs for console output, clicks and key presses, fetches and history changes.
      Sentry.consoleIntegration(),
      Sentry.breadcrumbsIntegration({ dom: true, fetch: true, history: true, xhr: false }),
      Sentry.browserTracingIntegration(),
    ],
    beforeSend: (event) => filterCrashReport(event),
  });
  crash = {
    captureException: (error, context) => {
      Sentry.captureException(error, { tags: context?.tags, extra: context?.extra });
    },
  };
  const queued = pendingReports;
  pendingReports = [];
  for (const [error, context] of queued) crash.captureException(error, context);
}

async function startAnalytics(key: string): Promise<void> {
  if (!ANALYTICS_BUILT) return;
  analyticsLoading = true;
  const { default: posthog } = await import('posthog-js');
  posthog.init(key, {
    api_host: ANALYTICS_HOST,
    autocapture: false,
    capture_pageview: false,
    capture_pageleave: false,
    persistence: 'localStorage',
  });
  posthog.register({ $product: 'Moriv Workspace' });
  analytics = { capture: (name, properties) => void posthog.capture(name, properties) };
  const queued = pendingEvents;
  pendingEvents = [];
  for (const [name, properties] of queued) analytics.capture(name, properties);
}

/** Starts what the build configured; called once by the page entry before anything is drawn. */
export function initAnalytics(config: TelemetryConfig = BUILD_CONFIG): void {
  if (initialized || isOptedOut()) return;
  if (config.crashEndpoint) {
    startCrashReporting(config.crashEndpoint).catch((err) => {
      crashLoading = false;
      pendingReports = [];
      console.error('[Analytics] crash reporting failed to start:', err);
    });
  }
  if (config.analyticsKey) {
    startAnalytics(config.analyticsKey).catch((err) => {
      analyticsLoading = false;
      pendingEvents = [];
      console.error('[Analytics] analytics failed to start:', err);
    });
  }
  initialized = true;
}

/** Sends one usage event; silently dropped before `initAnalytics`, after opt-out, or with no client. */
export function trackEvent(name: string, properties?: Properties): void {
  if (!initialized || isOptedOut()) return;
  if (analytics) analytics.capture(name, properties);
  else if (analyticsLoading && pendingEvents.length < MAX_PENDING) pendingEvents.push([name, properties]);
}

/** Reports an error to crash reporting when it runs; otherwise drops it. */
export function captureException(error: unknown, context?: CaptureContext): void {
  if (crash) crash.captureException(error, context);
  else if (crashLoading && pendingReports.length < MAX_PENDING) pendingReports.push([error, context]);
}

/** Seconds since `startMs`, rounded to the nearest whole second. */
export function sessionDurationSeconds(startMs: number, nowMs: number): number {
  return Math.round((nowMs - startMs) / 1000);
}
