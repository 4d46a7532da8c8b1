// Pure parts of the project overview: sizes, bar widths and colours.

/** 1023 → "1023 B", 1024 → "1.0 KB", 1,048,576 → "1.0 MB". */
export function formatBytes(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

const EXTENSION_COLORS: Readonly<Record<string, string>> = {
  ts: '#3178c6',
  tsx: '#3178c6',
  js: '#f7df1e',
  jsx: '#f7df1e',
  css: '#a855f7',
  scss: '#cd6799',
  html: '#e34f26',
  json: '#a1a1a8',
  rs: '#dea584',
  py: '#3776ab',
  go: '#00add8',
  md: '#6e6e76',
  toml: '#9c4221',
  yaml: '#cb171e',
  yml: '#cb171e',
  svg: '#ffb13b',
  png: '#a3e635',
  jpg: '#a3e635',
  lock: '#303036',
};

export function extensionColor(ext: string): string {
  return Object.hasOwn(EXTENSION_COLORS, ext) ? EXTENSION_COLORS[ext] : '#6e6e76';
}

/** A bar's width in percent of the first (largest) count, never below 8. */
export function barWidth(count: number, first: number): number {
  if (first <= 0) return 8;
  return Math.max(8, (count / first) * 100);
}

/** Left offset of a tree row's content: 12 px, and 14 more per level. */
export function treeIndent(depth: number): number {
  return 12 + 14 * depth;
}

export const CHANGED_FILES_SHOWN = 8;
