// Open folders of the tree that reload their listing when the project's files change, so
// entries added or removed inside them show without collapsing them.

type Reload = () => void;

const reloaders = new Set<Reload>();

export function registerFolderReload(reload: Reload): () => void {
  reloaders.add(reload);
  return () => reloaders.delete(reload);
}

export function reloadOpenFolders(): void {
  for (const reload of [...reloaders]) reload();
}
