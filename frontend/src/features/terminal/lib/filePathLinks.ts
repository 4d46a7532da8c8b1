import type { ILink, ILinkProvider, Terminal } from '@xterm/xterm';
import { fs } from '@/shared/lib/bridge';
import { useAppStore } from '@/store';
import { findPaths, withoutPosition } from './findPaths';

/** The file a clicked path names: absolute as it is, else inside the project. */
export function resolveLinkPath(path: string, projectPath: string): string {
  const bare = withoutPosition(path);
  return bare.startsWith('/') ? bare : `${projectPath}/${bare.replace(/^\.\//, '')}`;
}

async function openInEditor(path: string): Promise<void> {
  try {
    const content = await fs.readFile(path);
    useAppStore.getState().openFile(path, content);
  } catch {
    // Missing, too large or not text: a click on it does nothing.
  }
}

/** File paths in the terminal's text as links that open the file in the editor. */
export function createFilePathLinkProvider(term: Pick<Terminal, 'buffer'>): ILinkProvider {
  return {
    provideLinks(lineNumber, callback) {
      // Read anew each time, so links follow a project change.
      const projectPath = useAppStore.getState().projectPath;
      const line = projectPath ? term.buffer.active.getLine(lineNumber - 1) : undefined;
      const found = line ? findPaths(line.translateToString(true)) : [];
      if (!projectPath || found.length === 0) {
        callback(undefined);
        return;
      }
      const links: ILink[] = found.map(({ path, start, end }) => ({
        range: { start: { x: start + 1, y: lineNumber }, end: { x: end, y: lineNumber } },
        text: path,
        activate: () => void openInEditor(resolveLinkPath(path, projectPath)),
      }));
      callback(links);
    },
  };
}
