import '@testing-library/jest-dom/vitest';
import { afterEach } from 'vitest';
import { cleanup } from '@testing-library/react';
import { fakeHost } from '@/test/fakeHost';
import { useAppStore } from '@/store';
import { setLocale } from '@/shared/i18n';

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
