// Views whose code comes as a chunk: a load that fails shows the area's error screen (never a
// blank), the error screen's Reload loads again, and a prefetched view draws at once.
import { describe, expect, it, vi } from 'vitest';
import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import fs from 'node:fs';
import path from 'node:path';
import {
  chunkFilesOf,
  lazyModule,
  lazyView,
  OnceShown,
  prefetchWhenIdle,
  preloadWhenIdle,
  type ChunkFiles,
} from '@/shared/lib/lazy';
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

// A build's list as Vite writes it: the entry, two areas sharing a library chunk, a style sheet.
const built: ChunkFiles = {
  'index.html': { file: 'assets/index-1.js', isEntry: true, imports: ['_vendor-1.js'] },
  '_vendor-1.js': { file: 'assets/vendor-1.js' },
  '_shared-1.js': { file: 'assets/shared-1.js', imports: ['index.html', '_deep-1.js'], css: ['assets/shared-1.css'] },
  '_deep-1.js': { file: 'assets/deep-1.js', imports: ['_shared-1.js'] },
  'src/a.ts': { file: 'assets/a-1.js', imports: ['index.html', '_shared-1.js'], css: ['assets/a-1.css'] },
  'src/b.ts': { file: 'assets/b-1.js', imports: ['_shared-1.js', '_deep-1.js'] },
};

describe('fetching a chunk ahead without running it', () => {
  it.each([
    [
      'its own file, what it imports and their style sheets',
      'src/a.ts',
      ['assets/a-1.js', 'assets/shared-1.js', 'assets/deep-1.js'],
      ['assets/a-1.css', 'assets/shared-1.css'],
    ],
    [
      'an import reached twice (and a cycle) once',
      'src/b.ts',
      ['assets/b-1.js', 'assets/shared-1.js', 'assets/deep-1.js'],
      ['assets/shared-1.css'],
    ],
    ['nothing of the entry, which is loaded already', 'index.html', [], []],
    ['nothing for a source the build does not list', 'src/gone.ts', [], []],
  ])('takes %s', (_name, source, scripts, styles) => {
    expect(chunkFilesOf(built, source)).toEqual({ scripts, styles });
  });

  const links = () =>
    [...document.head.querySelectorAll('link')].map((l) => [l.rel, l.getAttribute('href'), l.getAttribute('as')]);

  it('adds each file once as a preload, runs no module, and skips loaded ones', async () => {
    document.head.innerHTML = '';
    let ran = 0;
    const a = lazyModule(async () => ({ ran: ++ran }), 'src/a.ts');
    const b = lazyModule(async () => ({ ran: ++ran }), 'src/b.ts');
    const loaded = lazyModule(async () => ({ ran: 0 }), 'src/b.ts');
    await loaded.load();
    const none = lazyModule(async () => ({ ran: ++ran }));
    preloadWhenIdle([loaded, a, none, b], Promise.resolve(), async () => built);
    await vi.waitFor(() => expect(links()).toHaveLength(6));
    await new Promise((resolve) => setTimeout(resolve, 300));
    expect(links()).toEqual([
      ['modulepreload', '/assets/a-1.js', null],
      ['modulepreload', '/assets/shared-1.js', null],
      ['modulepreload', '/assets/deep-1.js', null],
      ['preload', '/assets/a-1.css', 'style'],
      ['preload', '/assets/shared-1.css', 'style'],
      ['modulepreload', '/assets/b-1.js', null],
    ]);
    expect(ran).toBe(0);
  });

  it('without a list of chunk files fetches nothing', async () => {
    document.head.innerHTML = '';
    let asked = 0;
    preloadWhenIdle([lazyModule(async () => ({}), 'src/a.ts')], Promise.resolve(), async () => {
      asked += 1;
      return null;
    });
    await vi.waitFor(() => expect(asked).toBe(1));
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(links()).toEqual([]);
  });

  it("names each chunk by the source file its import loads, so the build's list finds it", () => {
    const root = path.resolve(__dirname, '../..');
    for (const file of ['src/app/lazyViews.ts', 'src/app/areaViews.ts']) {
      const text = fs.readFileSync(path.join(root, file), 'utf8');
      const declared = [...text.matchAll(/import\('([^']+)'\);?\s*\}?,\s*'([^']+)'\)/g)];
      const modules = [...text.matchAll(/lazyModule\(/g)];
      expect(declared.length, file).toBe(modules.length);
      for (const [, spec, source] of declared) {
        const base = spec.startsWith('@/')
          ? path.join(root, 'src', spec.slice(2))
          : path.join(root, path.dirname(file), spec);
        const candidates = ['.ts', '.tsx', '/index.ts', '/index.tsx'].map((ext) => path.relative(root, base + ext));
        expect(
          candidates.filter((c) => fs.existsSync(path.join(root, c))),
          spec,
        ).toContain(source);
      }
    }
  });
});
