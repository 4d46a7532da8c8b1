/** Mark colour per assistant maker, keyed by a detected assistant's `provider`. */
export const CLI_COLORS: Record<string, string> = {
  google: '#4285F4',
  openai: '#10A37F',
  anthropic: '#D97757',
};

/** Install page per assistant, keyed by its command word `bin`. */
export const CLI_INSTALL_URLS: Record<string, string> = {
  gemini: 'https://github.com/google-gemini/gemini-cli#installation',
  codex: 'https://github.com/openai/codex#installing-and-running-codex-cli',
  claude: 'https://docs.anthropic.com/en/docs/claude-code/setup',
};

/** Colours of every terminal view; the transparent background lets the page's glow show through. */
export const XTERM_THEME = {
  background: '#00000000',
  foreground: '#ece8e1',
  cursor: '#c4a882',
  cursorAccent: '#08080a',
  selectionBackground: 'rgba(196, 168, 130, 0.25)',
  selectionForeground: '#ffffff',
  black: '#111114',
  brightBlack: '#5a5854',
  red: '#c4705a',
  brightRed: '#d48a8a',
  green: '#6a9a5a',
  brightGreen: '#8fc9a8',
  yellow: '#d4944a',
  brightYellow: '#d9bf7e',
  blue: '#8da1f2',
  brightBlue: '#a8b8f5',
  magenta: '#c678dd',
  brightMagenta: '#d49ae5',
  cyan: '#c4a882',
  brightCyan: '#dac4a0',
  white: '#ece8e1',
  brightWhite: '#f4f4f5',
} as const;

/** The hosted authentication and database service; both empty unless set for the build. */
export const SUPABASE_URL: string = __SUPABASE_URL__;
export const SUPABASE_ANON_KEY: string = __SUPABASE_ANON_KEY__;

/** How long a request to the hosted service may take before it fails with a message. */
export const SUPABASE_REQUEST_TIMEOUT_MS = 20000;

/**
 * Base of the maker's web API; paths beginning "/api/academy/" are appended as they stand. With the
 * hosted service set it is the maker's origin (a build setting), otherwise a local development
 * server.
 */
export const API_BASE: string = SUPABASE_URL !== '' ? __MAKER_API_ORIGIN__ : 'http://localhost:3002';

/** The maker's web site: sign-up page and the sign-in redirect target of the providers. */
export const MAKER_WEB_ORIGIN = 'https://moriv.dev';

/** The application version the page was built with. */
export const APP_VERSION: string = __APP_VERSION__;

/** The maker's feedback service; empty unless set for the build. */
export const FEEDBACK_URL: string = __FEEDBACK_URL__;
