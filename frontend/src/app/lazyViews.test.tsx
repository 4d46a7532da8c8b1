// Views whose code comes as a chunk: a load that fails shows the area's error screen (never a
// blank), the error screen's Reload loads again, and a prefetched view draws at once.
import { startTransition, Suspense } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { createRoot } from 'react-dom/client';
import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { lazyModule, lazyView, OnceShown, prefetchWhenIdle } from '@/shared/lib/lazy';
import { AreaBoundary } from './AreaBoundary';

// A chunk the page cannot fetch: the specifier names no file, so the import itself fails.
let chunk = './no-such-chunk.js';
const importer = () => import(/* @vite-ignore */ chunk) as Promise<typeof import('@/test/lazyChunk')>;

describe('a view loaded on first use', () => {
  it("that fails to load shows the area's error screen, and Reload loads it", async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    chunk = './no-such-chunk.js';
    const Panel = lazyView(lazyModule(importer), (m) => m.Panel);
    render(
      <AreaBoundary area="editor">
        <Panel />
      </AreaBoundary>,
    );
    expect(await screen.findByText('Editor error')).toBeInTheDocument();
    expect(screen.getByRole('alert')).toBeInTheDocument();

    chunk = '../test/lazyChunk.tsx';
    await userEvent.click(screen.getByRole('button', { name: 'Reload' }));
    expect(await screen.findByText('panel from its chunk')).toBeInTheDocument();
    expect(screen.queryByText('Editor error')).toBeNull();
  });

  it('once prefetched draws without passing through the fallback', async () => {
    chunk = '../test/lazyChunk.tsx';
    const module = lazyModule(importer);
    const Panel = lazyView(module, (m) => m.Panel);
    await act(async () => {
      prefetchWhenIdle([module]);
      await vi.waitFor(() => expect(module.loaded()).toBeDefined());
    });
    render(
      <AreaBoundary area="editor">
        <Panel />
      </AreaBoundary>,
    );
    // Synchronously there: no Suspense pass.
    expect(screen.getByText('panel from its chunk')).toBeInTheDocument();
  });

  it('drawn while its chunk loads, it keeps its state when drawn again after the load', async () => {
    // A root drawn as the page draws it, outside the test renderer's synchronous batches, with a
    // chunk the page's cache holds already, so it arrives within the first render's wait.
    const actEnvironment = (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT;
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = false;
    const host = document.createElement('div');
    document.body.append(host);
    const root = createRoot(host);
    const chunkModule = await import('@/test/lazyChunk');
    try {
      const Counter = lazyView(
        lazyModule(() => Promise.resolve(chunkModule)),
        (m) => m.Counter,
      );
      const view = (label: string) => (
        <AreaBoundary area="editor">
          <span>{label}</span>
          <Counter />
        </AreaBoundary>
      );
      startTransition(() => root.render(view('first')));
      const button = await vi.waitFor(() => within(host).getByRole('button', { name: 'count 0' }));
      button.click();
      await vi.waitFor(() => within(host).getByRole('button', { name: 'count 1' }));
      // The module is loaded now: the next draw must not swap the component under the state.
      root.render(view('second'));
      await vi.waitFor(() => within(host).getByText('second'));
      expect(within(host).getByRole('button', { name: /count/ }).textContent).toBe('count 1');
    } finally {
      root.unmount();
      host.remove();
      (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = actEnvironment;
    }
  });

  it('drawn before its chunk is there does not suspend: no fallback, the view as soon as it arrives', async () => {
    let arrive!: () => void;
    const module = lazyModule(
      () =>
        new Promise<typeof import('@/test/lazyChunk')>((resolve) => {
          arrive = () => void import('@/test/lazyChunk').then(resolve);
        }),
    );
    const Panel = lazyView(module, (m) => m.Panel);
    render(
      <Suspense fallback={<div>suspended</div>}>
        <div>beside it</div>
        <Panel />
      </Suspense>,
    );
    // The rest of the area stays drawn while the chunk loads (a suspended boundary would hide it).
    expect(screen.getByText('beside it')).toBeInTheDocument();
    expect(screen.queryByText('suspended')).toBeNull();
    await act(async () => {
      arrive();
      await module.load();
    });
    expect(await screen.findByText('panel from its chunk')).toBeInTheDocument();
    expect(screen.queryByText('suspended')).toBeNull();
  });

  it.each([
    ['the window shown', 'resolve'],
    ['showing the window failed', 'reject'],
  ] as const)('the background fetch waits for the first screen: starts once %s', async (_name, outcome) => {
    let calls = 0;
    const module = lazyModule(async () => {
      calls += 1;
      return { value: calls };
    });
    let settle!: () => void;
    const shown = new Promise<void>((resolve, reject) => {
      settle = outcome === 'resolve' ? resolve : () => reject(new Error('no window'));
    });
    prefetchWhenIdle([module], shown);
    // Several idle turns go by while the window is not yet shown.
    await new Promise((resolve) => setTimeout(resolve, 200));
    expect(calls).toBe(0);
    settle();
    await vi.waitFor(() => expect(module.loaded()).toBeDefined());
    expect(calls).toBe(1);
  });

  it('a failed load is tried again on the next call; a good one is made once', async () => {
    let calls = 0;
    let fail = true;
    const module = lazyModule(async () => {
      calls += 1;
      if (fail) throw new Error('offline');
      return { value: calls };
    });
    await expect(module.load()).rejects.toThrow('offline');
    fail = false;
    const [a, b] = await Promise.all([module.load(), module.load()]);
    expect(a).toBe(b);
    expect(calls).toBe(2);
  });

  it('a dialog drawn from its first opening on stays drawn after it closes', () => {
    const { rerender } = render(
      <OnceShown when={false}>
        <div>dialog</div>
      </OnceShown>,
    );
    expect(screen.queryByText('dialog')).toBeNull();
    rerender(
      <OnceShown when>
        <div>dialog</div>
      </OnceShown>,
    );
    rerender(
      <OnceShown when={false}>
        <div>dialog</div>
      </OnceShown>,
    );
    expect(screen.getByText('dialog')).toBeInTheDocument();
  });
});
