// Pure helpers of the editor's frame: sizes, the path line, the go-to-line field, labels.

/** 1023 → "1023 B", 1536 → "1.5 KB", 1,048,576 → "1.0 MB". */
export function formatSize(n: number): string {
  if (n < 1024) return `${n} B`;
  if (n < 1_048_576) return `${(n / 1024).toFixed(1)} KB`;
  return `${(n / 1_048_576).toFixed(1)} MB`;
}

/** The pieces of the path line: the path below the project, else the whole path; or the name without a project. */
export function breadcrumbPieces(path: string, name: string, projectPath: string | null): string[] {
  if (!projectPath) return [name];
  let rest = path.replace(projectPath, '');
  if (rest.startsWith('/')) rest = rest.slice(1);
  return rest.split('/').filter((piece) => piece !== '');
}

/**
 * Reads the go-to-line field as a base-10 integer from its start (blanks and a sign
 * allowed) and clamps it to 1..total; null when no number can be read.
 */
export function parseLineNumber(text: string, total: number): number | null {
  const n = Number.parseInt(text, 10);
  if (Number.isNaN(n)) return null;
  return Math.min(Math.max(n, 1), Math.max(total, 1));
}

export const LANG_LABELS: Readonly<Record<string, string>> = {
  javascript: 'JavaScript',
  typescript: 'TypeScript',
  jsx: 'JSX',
  tsx: 'TSX',
  html: 'HTML',
  css: 'CSS',
  json: 'JSON',
  markdown: 'Markdown',
  python: 'Python',
  shell: 'Shell',
  rust: 'Rust',
  go: 'Go',
  java: 'Java',
  cpp: 'C++',
  php: 'PHP',
  sql: 'SQL',
  xml: 'XML',
  yaml: 'YAML',
  toml: 'TOML',
  plaintext: 'Plain Text',
};

/** The status bar's language label for a tab's language key; the key itself when the table lacks it. */
export function languageLabel(language: string | null): string {
  const key = language ?? 'plaintext';
  return Object.hasOwn(LANG_LABELS, key) ? LANG_LABELS[key] : key;
}
