import { describe, expect, it } from 'vitest';
import { dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  findCycles,
  layerViolation,
  layerViolations,
  parseImports,
  parseStaticImports,
  readImportGraph,
  resolveImport,
  staticClosure,
  type ImportGraph,
} from '../scripts/importGraph';

const src = dirname(fileURLToPath(import.meta.url));
const { graph, dangling } = readImportGraph(src);

describe("the page's imports", () => {
  it('all name a file', () => {
    expect(dangling).toEqual([]);
  });

  it('form no cycle', () => {
    expect(findCycles(graph)).toEqual([]);
  });

  it('keep the layering', () => {
    expect(layerViolations(graph)).toEqual([]);
  });

  it('are read from the real tree: the store takes every slice, the entry the page root', () => {
    expect(graph.get('store/index.ts')?.filter((f) => f.endsWith('/slice.ts'))).toHaveLength(12);
    expect(graph.get('main.tsx')).toContain('app/PageRoot.tsx');
    expect(graph.get('app/startup.ts')).toContain('features/chat/index.ts');
  });
});

describe("the entry's first load", () => {
  const first = staticClosure(src, 'main.tsx');

  it('is read through the static imports: the shell, the start screen, the store and the bridge', () => {
    for (const file of ['app/PageRoot.tsx', 'app/WorkspaceShell.tsx', 'features/project/index.ts', 'store/index.ts']) {
      expect(first.files).toContain(file);
    }
    expect(first.files).toContain('shared/lib/bridge.ts');
    expect(first.packages).toContain('react-dom/client');
  });

  it('takes no chunk of a later area', () => {
    // The store takes every slice and what those need; a later area's face and views stay out.
    const later = first.files.filter(
      (f) =>
        !/^features\/[^/]+\/(slice\.ts|store\/)/.test(f) &&
        (/^features\/[^/]+\/lazy\.ts$/.test(f) ||
          /^features\/(sidePanel|preview|onboarding|settings|feedback|git|activity|lessons|feed|leaderboard|progress|studentProjects)\/(index\.ts|components\/)/.test(
            f,
          ) ||
          /^app\/(ProjectLayout\.tsx|palette\/)/.test(f)),
    );
    expect(later).toEqual([]);
  });

  // The hosted service's client is the store's (the sign-in gate at start); a build without the
  // service drops it as dead code.
  it('takes neither the editor, the terminal emulator, the highlighting nor the palette', () => {
    const heavy = /^(@codemirror|@lezer|@xterm|cmdk)/;
    expect(first.packages.filter((p) => heavy.test(p))).toEqual([]);
  });
});

describe('reading imports', () => {
  it.each([
    ['a default and a named list over lines', "import a, {\n  b,\n  type C,\n} from '@/x';", ['@/x']],
    ['a type-only import', "import type { A } from './a';", ['./a']],
    ['re-exports, named and starred', 'export { a } from \'./a\';\nexport * as b from "./b";', ['./a', './b']],
    ['an import for its effects', "import './index.css';", ['./index.css']],
    ['a dynamic import', "const m = await import('./ru');", ['./ru']],
    ['nothing in comments', "// import x from './no';\n/* import('./no') */ import y from './yes';", ['./yes']],
    ['nothing written inside a string', "const s = \"import a from './no'\";\nimport b from './yes';", ['./yes']],
    ['a URL in a string is no comment', "const u = 'http://h/';\nimport z from './z';", ['./z']],
    ['a local export is no re-export', "export const from = 1;\nexport function f() { return 'x'; }", []],
  ])('%s', (_name, text, expected) => {
    expect(parseImports(text)).toEqual(expected);
  });

  it('tells what loads with a file from what comes later', () => {
    const text = "import a from './a';\nimport './b.css';\nconst c = () => import('./c');";
    expect(parseStaticImports(text)).toEqual(['./a', './b.css']);
  });

  it.each([
    ['@/shared/lib/bridge', 'shared/lib/bridge.ts'],
    ['./Dialog', 'features/x/components/Dialog.tsx'],
    ['..', 'features/x/index.ts'],
    ['@/nowhere', null],
    ['react', undefined],
  ])('%s resolves to %s', (specifier, expected) => {
    const files = new Set(['shared/lib/bridge.ts', 'features/x/components/Dialog.tsx', 'features/x/index.ts']);
    expect(resolveImport('features/x/components/View.tsx', specifier, files)).toBe(expected);
  });
});

describe('the checks', () => {
  const graphOf = (edges: Record<string, string[]>): ImportGraph => new Map(Object.entries(edges));

  it('report each cycle once as a shortest closed path, type-only ones included', () => {
    const cycles = findCycles(
      graphOf({
        'store/index.ts': ['features/a/slice.ts', 'style/cn.ts'],
        'features/a/slice.ts': ['features/a/store/aSlice.ts'],
        'features/a/store/aSlice.ts': ['store/types.ts'],
        'store/types.ts': ['store/index.ts'],
        'style/cn.ts': [],
        'app/self.ts': ['app/self.ts'],
      }),
    );
    expect(cycles.sort()).toEqual([
      'app/self.ts → app/self.ts',
      'features/a/slice.ts → features/a/store/aSlice.ts → store/types.ts → store/index.ts → features/a/slice.ts',
    ]);
  });

  it.each([
    ['components/ui/button.tsx', 'shared/lib/utils.ts', 'components/ui may not import shared'],
    ['shared/components/ErrorBoundary.tsx', 'components/ui/button.tsx', 'shared may not import components/ui'],
    ['shared/lib/bridge.ts', 'store/index.ts', 'shared may not import store'],
    ['style/cn.ts', 'shared/lib/types.ts', 'style may not import shared'],
    ['features/a/components/V.tsx', 'app/App.tsx', 'features may not import app'],
    [
      'features/a/components/V.tsx',
      'features/b/store/bSlice.ts',
      'outside a feature only its index.ts may be imported',
    ],
    ['app/App.tsx', 'features/b/slice.ts', 'outside a feature only its index.ts may be imported'],
    ['store/index.ts', 'features/b/index.ts', 'outside a feature only its slice.ts may be imported'],
    ['store/index.ts', 'features/b/slice.ts', null],
    ['features/a/components/V.tsx', 'features/b/index.ts', null],
    ['features/a/components/V.tsx', 'features/a/store/aSlice.ts', null],
    ['features/a/store/aSlice.ts', 'store/types.ts', null],
    ['shared/components/Loader.tsx', 'style/cn.ts', null],
    ['components/ui/dialog.tsx', 'style/cn.ts', null],
    ['main.tsx', 'app/PageRoot.tsx', null],
  ])('%s → %s: %s', (from, to, expected) => {
    expect(layerViolation(from, to)).toBe(expected);
  });

  it('leave tests and their helpers out of the layering, but not the reverse', () => {
    const violations = layerViolations(
      graphOf({
        'shared/lib/bridge.test.ts': ['test/fakeHost.ts', 'store/index.ts'],
        'test/fakeHost.ts': ['shared/lib/bridge.ts'],
        'shared/lib/bridge.ts': ['test/fakeHost.ts', 'components/ui/button.tsx'],
      }),
    );
    expect(violations).toEqual([
      'shared/lib/bridge.ts → test/fakeHost.ts: shared may not import test',
      'shared/lib/bridge.ts → components/ui/button.tsx: shared may not import components/ui',
    ]);
  });
});
