import '@testing-library/jest-dom/vitest';
import { afterEach } from 'vitest';
import { cleanup, configure } from '@testing-library/react';
import { fakeHost } from '@/test/fakeHost';
import { useAppStore } from '@/store';
import { setLocale } from '@/shared/i18n';

// The page's areas load their code by dynamic import: in a test file the first such import is
// transformed on the spot, which on a loaded machine takes longer than the default second.
configure({ asyncUtilTimeout: 10000 });

afterEach(async () => {
  cleanup();
  fakeHost.reset();
  localStorage.clear();
  useAppStore.setState(useAppStore.getInitialState(), true);
  await setLocale('en');
});

// jsdom has neither; the terminal emulator asks for both.
if (!window.matchMedia) {
  window.matchMedia = (query: string) =>
    ({
      matches: false,
      media: query,
      onchange: null,
      addListener() {},
      removeListener() {},
      addEventListener() {},
      removeEventListener() {},
      dispatchEvent: () => false,
    }) as MediaQueryList;
}
if (!globalThis.ResizeObserver) {
  globalThis.ResizeObserver = class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
}
