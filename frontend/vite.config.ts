import { readFileSync } from 'node:fs';
import { fileURLToPath, URL } from 'node:url';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

// The page's version is the package's own.
const APP_VERSION: string = JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8')).version;

// Build settings of the page's crash reporting and analytics; both empty unless
// set in the build's environment, and an empty one leaves its client out entirely.
const CRASH_ENDPOINT = process.env.MORIV_PAGE_CRASH_DSN ?? '';
const ANALYTICS_KEY = process.env.MORIV_PAGE_ANALYTICS_KEY ?? '';
// The hosted authentication and database service.
const SUPABASE_URL = process.env.MORIV_SUPABASE_URL ?? '';
const SUPABASE_ANON_KEY = process.env.MORIV_SUPABASE_ANON_KEY ?? '';
// The maker's web API origin, used when the hosted service is set.
const MAKER_API_ORIGIN = process.env.MORIV_MAKER_API_ORIGIN ?? 'https://moriv.dev';
// The maker's feedback service; empty: the bug report dialog says it cannot send.
const FEEDBACK_URL = process.env.MORIV_FEEDBACK_URL ?? '';

// The toast library injects its style sheet as a <style> element when its module
// loads. The page's security policy blocks style elements without the response
// nonce, so the injection is dropped here and the same rules are bundled into the
// style sheet instead (see src/index.css).
function dropInjectedToastCss(): Plugin {
  return {
    name: 'moriv-drop-injected-toast-css',
    enforce: 'pre',
    transform(code, id) {
      if (!/[\\/]sonner[\\/]dist[\\/]index\.m?js$/.test(id)) return null;
      const patched = code.replace(/^__insertCSS\(/m, 'void (');
      return patched === code ? null : { code: patched, map: null };
    },
  };
}

export default defineConfig({
  base: '/',
  plugins: [react(), tailwindcss(), dropInjectedToastCss()],
  define: {
    __APP_VERSION__: JSON.stringify(APP_VERSION),
    __CRASH_ENDPOINT__: JSON.stringify(CRASH_ENDPOINT),
    __ANALYTICS_KEY__: JSON.stringify(ANALYTICS_KEY),
    __SUPABASE_URL__: JSON.stringify(SUPABASE_URL),
    __SUPABASE_ANON_KEY__: JSON.stringify(SUPABASE_ANON_KEY),
    __MAKER_API_ORIGIN__: JSON.stringify(MAKER_API_ORIGIN),
    __FEEDBACK_URL__: JSON.stringify(FEEDBACK_URL),
  },
  resolve: {
    alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) },
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: true,
    // Fonts and icons stay separate files: the host serves them from its asset table.
    assetsInlineLimit: 0,
    // WebKit does not reuse a preloaded module for its import (each chunk was fetched twice);
    // the style sheets of lazy chunks are still put in ahead.
    modulePreload: false,
    // The host serves the page from its own memory, so the web's 500 kB hint (a download's size)
    // does not fit it; this bound still tells when a large package lands in the first chunk.
    chunkSizeWarningLimit: 700,
    rollupOptions: {
      input: {
        index: fileURLToPath(new URL('./index.html', import.meta.url)),
        splash: fileURLToPath(new URL('./splash.html', import.meta.url)),
      },
    },
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['./src/test/installHost.ts', './vitest.setup.ts'],
    include: ['src/**/*.test.{ts,tsx}'],
    restoreMocks: true,
    // A guard against hangs, not a speed check: a 2-core CI machine under load runs the dialog tests slowly.
    testTimeout: 30000,
  },
});
