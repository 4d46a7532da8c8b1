/// <reference types="vite/client" />

declare const __APP_VERSION__: string;

interface ImportMetaEnv {
  /** Crash-report endpoint of the page; empty: crash reporting stays off. */
  readonly VITE_SENTRY_DSN?: string;
  /** Product-analytics project key; empty: analytics stays off. */
  readonly VITE_POSTHOG_KEY?: string;
  readonly VITE_SUPABASE_URL?: string;
  readonly VITE_SUPABASE_ANON_KEY?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
