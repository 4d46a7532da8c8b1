import type { FileEntry } from '@/shared/lib/types';

export const QUICK_OPEN_LIMIT = 50;

/** The entries that are files, depth first, each followed by its children. */
export function flattenFiles(entries: readonly FileEntry[]): FileEntry[] {
  const out: FileEntry[] = [];
  const walk = (list: readonly FileEntry[]) => {
    for (const entry of list) {
      if (!entry.isDir) out.push(entry);
      if (entry.children) walk(entry.children);
    }
  };
  walk(entries);
  return out;
}

// The lower-cased names and paths of a list, made once per list rather than once per key typed.
const lowered = new WeakMap<readonly FileEntry[], { names: string[]; paths: string[] }>();

function loweredOf(candidates: readonly FileEntry[]) {
  let found = lowered.get(candidates);
  if (!found) {
    found = {
      names: candidates.map((entry) => entry.name.toLowerCase()),
      paths: candidates.map((entry) => entry.path.toLowerCase()),
    };
    lowered.set(candidates, found);
  }
  return found;
}

/** The first 50 candidates whose lower-cased name or path holds the lower-cased text; blanks match all. */
export function filterCandidates(candidates: readonly FileEntry[], text: string): FileEntry[] {
  if (text.trim() === '') return candidates.slice(0, QUICK_OPEN_LIMIT);
  const needle = text.toLowerCase();
  const { names, paths } = loweredOf(candidates);
  const out: FileEntry[] = [];
  for (let i = 0; i < candidates.length; i++) {
    if (names[i].includes(needle) || paths[i].includes(needle)) {
      out.push(candidates[i]);
      if (out.length === QUICK_OPEN_LIMIT) break;
    }
  }
  return out;
}

/** The path below the project folder, or the whole path for a file outside it. */
export function relativeToProject(path: string, projectPath: string | null): string {
  return projectPath && path.startsWith(projectPath) ? path.slice(projectPath.length + 1) : path;
}
