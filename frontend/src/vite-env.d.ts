/// <reference types="vite/client" />

declare const __APP_VERSION__: string;
/** Crash-report endpoint of the page; empty: crash reporting is not built in. */
declare const __CRASH_ENDPOINT__: string;
/** Product-analytics project key; empty: analytics is not built in. */
declare const __ANALYTICS_KEY__: string;

interface ImportMetaEnv {
  readonly VITE_SUPABASE_URL?: string;
  readonly VITE_SUPABASE_ANON_KEY?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
