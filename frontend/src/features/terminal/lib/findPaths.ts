/** Extensions that make a path in terminal output a link, compared in lower case. */
export const VALID_EXTENSIONS = new Set([
  'ts',
  'tsx',
  'js',
  'jsx',
  'mjs',
  'cjs',
  'json',
  'rs',
  'toml',
  'md',
  'css',
  'scss',
  'less',
  'html',
  'vue',
  'svelte',
  'py',
  'go',
  'rb',
  'java',
  'c',
  'cpp',
  'h',
  'hpp',
  'yaml',
  'yml',
  'sql',
  'sh',
  'bash',
  'zsh',
  'txt',
  'env',
  'lock',
  'xml',
  'svg',
  'prisma',
  'graphql',
  'proto',
  'cfg',
  'conf',
  'ini',
]);

export const SIMPLE_PATH_RE = /(?:\.\/|[\w@][\w@.-]*\/)([\w@.-]+\/)*[\w@.-]+\.[\w]{1,10}(?::\d+(?::\d+)?)?/g;
export const ABSOLUTE_PATH_RE = /\/(?:[\w@.-]+\/)+[\w@.-]+\.[\w]{1,10}(?::\d+(?::\d+)?)?/g;
const POSITION_RE = /:\d+(?::\d+)?$/;

export interface FoundPath {
  /** the matched text, position suffix included */
  path: string;
  start: number;
  /** exclusive */
  end: number;
}

/** The path without its ":line" or ":line:col" suffix. */
export function withoutPosition(path: string): string {
  return path.replace(POSITION_RE, '');
}

/** File paths in one line of terminal text: relative matches first, then absolute ones. */
export function findPaths(text: string): FoundPath[] {
  const found: FoundPath[] = [];
  for (const re of [SIMPLE_PATH_RE, ABSOLUTE_PATH_RE]) {
    for (const m of text.matchAll(re)) {
      const path = m[0];
      const start = m.index;
      const bare = withoutPosition(path);
      const ext = bare.slice(bare.lastIndexOf('.') + 1).toLowerCase();
      if (!VALID_EXTENSIONS.has(ext)) continue;
      // Part of a web address: that is the web-link add-on's.
      if (text.slice(Math.max(0, start - 8), start).includes('://')) continue;
      if (found.some((f) => f.start === start && f.path === path)) continue;
      found.push({ path, start, end: start + path.length });
    }
  }
  return found;
}
