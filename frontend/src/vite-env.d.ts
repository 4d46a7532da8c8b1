/// <reference types="vite/client" />

declare const __APP_VERSION__: string;
/** Crash-report endpoint of the page; empty: crash reporting is not built in. */
declare const __CRASH_ENDPOINT__: string;
/** Product-analytics project key; empty: analytics is not built in. */
declare const __ANALYTICS_KEY__: string;
/** Base address and public key of the hosted sign-in and database service. */
declare const __SUPABASE_URL__: string;
declare const __MAKER_API_ORIGIN__: string;
declare const __SUPABASE_ANON_KEY__: string;

/** Origin of the maker's feedback service; empty: reports cannot be sent. */
declare const __FEEDBACK_URL__: string;
