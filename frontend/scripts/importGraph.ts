// The page's import graph and the rules it must keep. Run by src/imports.test.ts,
// so `npm test` fails on a new cycle or a wrong-way import.
// The layers themselves are the table in scripts/layers.mjs, which the lint rule reads too.
// Type-only imports count: a cycle of types is still a cycle to untangle.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, posix, relative, sep } from 'node:path';
import { LAYERS, featureFaces, type Layer } from './layers.mjs';

/** File (relative to src, "/"-separated) → the files it imports. */
export type ImportGraph = Map<string, string[]>;

const SOURCE = /\.(ts|tsx)$/;
const RESOLVE_SUFFIXES = ['', '.ts', '.tsx', '/index.ts', '/index.tsx'];

/**
 * The code with comments dropped and every string literal replaced by "#n", its
 * index in `strings`: text inside strings and comments can then never read as an
 * import, and "//" inside a URL is no comment.
 */
function tokenize(text: string): { code: string; strings: string[] } {
  let code = '';
  const strings: string[] = [];
  let i = 0;
  while (i < text.length) {
    const c = text[i];
    const next = text[i + 1];
    if (c === '/' && next === '/') {
      while (i < text.length && text[i] !== '\n') i++;
    } else if (c === '/' && next === '*') {
      const end = text.indexOf('*/', i + 2);
      i = end < 0 ? text.length : end + 2;
      code += ' ';
    } else if (c === "'" || c === '"' || c === '`') {
      let j = i + 1;
      while (j < text.length && text[j] !== c) j += text[j] === '\\' ? 2 : 1;
      code += `#${strings.length}`;
      strings.push(text.slice(i + 1, j));
      i = j + 1;
    } else {
      code += c;
      i++;
    }
  }
  return { code, strings };
}

const STATIC_PATTERNS = [
  // import x from '…', import type { a } from '…', export { a } from '…', export * from '…'
  /\b(?:import|export)\s+[\w$*{},\s]*?\bfrom\s*#(\d+)/g,
  // import '…' (for its effects)
  /\bimport\s*#(\d+)/g,
];
// import('…')
const DYNAMIC_PATTERN = /\bimport\s*\(\s*#(\d+)\s*\)/g;

function specifiers(text: string, patterns: RegExp[]): string[] {
  const { code, strings } = tokenize(text);
  const found: string[] = [];
  for (const pattern of patterns) {
    for (const match of code.matchAll(pattern)) found.push(strings[Number(match[1])]);
  }
  return found;
}

/** The module specifiers a source text imports, in order of appearance per kind. */
export function parseImports(text: string): string[] {
  return specifiers(text, [...STATIC_PATTERNS, DYNAMIC_PATTERN]);
}

/** What a source text imports statically, i.e. what loads together with it (no `import()`). */
export function parseStaticImports(text: string): string[] {
  return specifiers(text, STATIC_PATTERNS);
}

/**
 * The file a specifier names, or null when it is ours but names no file;
 * undefined for a package or a file outside src.
 */
export function resolveImport(from: string, specifier: string, files: ReadonlySet<string>): string | null | undefined {
  let base: string;
  if (specifier.startsWith('@/')) base = specifier.slice(2);
  else if (/^\.\.?(\/|$)/.test(specifier)) base = posix.join(posix.dirname(from), specifier);
  else return undefined;
  if (base === '..' || base.startsWith('../')) return undefined;
  for (const suffix of RESOLVE_SUFFIXES) {
    if (files.has(base + suffix)) return base + suffix;
  }
  return null;
}

function listFiles(dir: string, root: string, into: string[]): string[] {
  for (const name of readdirSync(dir)) {
    const full = join(dir, name);
    if (statSync(full).isDirectory()) listFiles(full, root, into);
    else into.push(relative(root, full).split(sep).join('/'));
  }
  return into;
}

/** Reads every source file under srcDir; `dangling` lists imports of ours that name no file. */
export function readImportGraph(srcDir: string): { graph: ImportGraph; dangling: string[] } {
  const all = listFiles(srcDir, srcDir, []);
  const files = new Set(all);
  const graph: ImportGraph = new Map();
  const dangling: string[] = [];
  for (const file of all.filter((f) => SOURCE.test(f)).sort()) {
    const targets: string[] = [];
    for (const specifier of parseImports(readFileSync(join(srcDir, file), 'utf8'))) {
      const target = resolveImport(file, specifier, files);
      if (target === null) dangling.push(`${file} → ${specifier}`);
      else if (target !== undefined && !targets.includes(target)) targets.push(target);
    }
    graph.set(file, targets);
  }
  return { graph, dangling };
}

/** What loads with an entry file: our files and the packages its static imports reach, transitively. */
export function staticClosure(srcDir: string, entry: string): { files: string[]; packages: string[] } {
  const files = new Set(listFiles(srcDir, srcDir, []));
  const seen = new Set<string>();
  const packages = new Set<string>();
  const queue = [entry];
  while (queue.length > 0) {
    const file = queue.shift()!;
    if (seen.has(file)) continue;
    seen.add(file);
    if (!SOURCE.test(file)) continue;
    for (const specifier of parseStaticImports(readFileSync(join(srcDir, file), 'utf8'))) {
      const target = resolveImport(file, specifier, files);
      if (target) queue.push(target);
      else if (target === undefined && !/^\.\.?(\/|$)/.test(specifier)) packages.add(specifier);
    }
  }
  return { files: [...seen].sort(), packages: [...packages].sort() };
}

/** Every import cycle, each as a closed path "a → b → a"; one per strongly connected group. */
export function findCycles(graph: ImportGraph): string[] {
  // Tarjan's strongly connected components, iterative so deep chains cannot overflow.
  let counter = 0;
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const groups: string[][] = [];
  const edges = (node: string) => graph.get(node) ?? [];

  for (const root of graph.keys()) {
    if (index.has(root)) continue;
    const work: [string, number][] = [[root, 0]];
    index.set(root, counter);
    low.set(root, counter++);
    stack.push(root);
    onStack.add(root);
    while (work.length > 0) {
      const frame = work[work.length - 1];
      const [node, at] = frame;
      const targets = edges(node);
      if (at < targets.length) {
        frame[1] += 1;
        const next = targets[at];
        if (!index.has(next)) {
          index.set(next, counter);
          low.set(next, counter++);
          stack.push(next);
          onStack.add(next);
          work.push([next, 0]);
        } else if (onStack.has(next)) {
          low.set(node, Math.min(low.get(node)!, index.get(next)!));
        }
        continue;
      }
      work.pop();
      if (work.length > 0) {
        const parent = work[work.length - 1][0];
        low.set(parent, Math.min(low.get(parent)!, low.get(node)!));
      }
      if (low.get(node) === index.get(node)) {
        const group: string[] = [];
        let member: string;
        do {
          member = stack.pop()!;
          onStack.delete(member);
          group.push(member);
        } while (member !== node);
        if (group.length > 1 || edges(node).includes(node)) groups.push(group);
      }
    }
  }
  return groups.map((group) => shortestLoop(graph, group).join(' → '));
}

/** A shortest closed path through the group's first member (in sorted order), staying inside the group. */
function shortestLoop(graph: ImportGraph, group: string[]): string[] {
  const members = new Set(group);
  const start = [...group].sort()[0];
  const cameFrom = new Map<string, string>();
  const queue = [start];
  while (queue.length > 0) {
    const node = queue.shift()!;
    for (const next of graph.get(node) ?? []) {
      if (!members.has(next)) continue;
      if (next === start) {
        const path = [start];
        for (let at = node; at !== start; at = cameFrom.get(at)!) path.splice(1, 0, at);
        return [...path, start];
      }
      if (!cameFrom.has(next)) {
        cameFrom.set(next, node);
        queue.push(next);
      }
    }
  }
  return group;
}

/** The layer a file belongs to, and for a feature its name. */
function layerOf(file: string): { layer: string; feature?: string } {
  const parts = file.split('/');
  if (parts[0] === 'components' && parts[1] === 'ui') return { layer: 'components/ui' };
  if (parts[0] === 'features') return { layer: 'features', feature: parts[1] };
  if (parts.length === 1) return { layer: 'app' };
  return { layer: parts[0] };
}

const isTestCode = (file: string) => /\.test\.tsx?$/.test(file) || file.startsWith('test/');

/** Why importing `to` from `from` breaks the layering, or null when it may. */
export function layerViolation(from: string, to: string): string | null {
  const a = layerOf(from);
  const b = layerOf(to);
  if (b.layer === 'features' && a.feature !== b.feature) {
    const faces = featureFaces(a.layer as Layer);
    if (!faces.some((face) => to === `features/${b.feature}/${face}`))
      return `outside a feature only its ${faces[0]} may be imported`;
  }
  const may = (LAYERS as Record<string, Layer[] | undefined>)[a.layer];
  if (!may) return `${a.layer}/ is not a known layer`;
  if (!may.includes(b.layer as Layer)) return `${a.layer} may not import ${b.layer}`;
  return null;
}

/** Every import of the page's own code (tests and their helpers aside) that breaks the layering. */
export function layerViolations(graph: ImportGraph): string[] {
  const found: string[] = [];
  for (const [from, targets] of graph) {
    if (isTestCode(from)) continue;
    for (const to of targets) {
      if (!SOURCE.test(to)) continue;
      const why = layerViolation(from, to);
      if (why) found.push(`${from} → ${to}: ${why}`);
    }
  }
  return found;
}
