// Kept apart from the grammars' list, so the page's entry can start a load without taking
// the editor's packages into its first load.

/**
 * Starts loading the grammar of a file name as the file is read; the file's view waits for it and
 * is made with it, instead of parsing and drawing the text a second time when it comes.
 */
export function prefetchLanguageOf(name: string): void {
  const dot = name.lastIndexOf('.');
  if (dot < 0) return;
  import('./languages').then(
    (m) => m.loadLanguageAhead(name.slice(dot + 1)),
    () => {
      // The view loads it again when it is shown.
    },
  );
}
