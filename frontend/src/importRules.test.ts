// The editor's import rule (eslint.config.js) and the import test judge the same way: each
// probe file of one layer imports a file of every other, and ESLint flags exactly the imports
// that scripts/importGraph.ts calls wrong, both reading the table of scripts/layers.mjs.
import { describe, expect, it } from 'vitest';
import { ESLint } from 'eslint';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { layerViolation, readImportGraph } from '../scripts/importGraph';

const src = dirname(fileURLToPath(import.meta.url));
const { graph } = readImportGraph(src);
const files = [...graph.keys()].filter(
  (f) => !/\.test\.tsx?$/.test(f) && !f.startsWith('test/') && !f.endsWith('.d.ts'),
);
const features = [...new Set(files.filter((f) => f.startsWith('features/')).map((f) => f.split('/')[1]))];
const first = (prefix: string) => files.find((f) => f.startsWith(prefix))!;

// One file of each layer, and of each feature its faces and one file inside.
const targets = [
  first('style/'),
  first('components/ui/'),
  first('shared/'),
  'store/index.ts',
  'app/App.tsx',
  'main.tsx',
  ...features.flatMap((f) => [
    `features/${f}/index.ts`,
    ...(existsSync(join(src, `features/${f}/lazy.ts`)) ? [`features/${f}/lazy.ts`] : []),
    ...(existsSync(join(src, `features/${f}/slice.ts`)) ? [`features/${f}/slice.ts`] : []),
    first(`features/${f}/components/`) ?? first(`features/${f}/lib/`),
  ]),
].filter(Boolean);
const probes = [
  'style',
  'components/ui',
  'shared/lib',
  'store',
  'app',
  ...features.map((f) => `features/${f}/components`),
];

describe('the lint rule on imports', () => {
  it('flags just what the import test calls wrong, from every layer', { timeout: 120000 }, async () => {
    const eslint = new ESLint({ cwd: dirname(src) });
    let checked = 0;
    for (const folder of probes) {
      const probe = `${folder}/ImportProbe.ts`;
      const text = targets.map((t, i) => `import * as m${i} from '@/${t.replace(/\.tsx?$/, '')}';`).join('\n');
      const [result] = await eslint.lintText(`${text}\nexport const all = [${targets.map((_, i) => `m${i}`)}];\n`, {
        filePath: join(src, probe),
      });
      const flagged = new Set(
        result.messages.filter((m) => m.ruleId === 'import-x/no-restricted-paths').map((m) => targets[m.line - 1]),
      );
      const wrong = new Set(targets.filter((t) => t !== probe && layerViolation(probe, t) !== null));
      expect([...flagged].sort(), probe).toEqual([...wrong].sort());
      checked += wrong.size;
    }
    expect(checked).toBeGreaterThan(50);
  });
});
