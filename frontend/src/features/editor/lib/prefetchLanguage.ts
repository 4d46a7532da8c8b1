// Kept apart from the grammars' list, so the page's entry can start a load without taking
// the editor's packages into its first load.

/**
 * Starts loading the grammar of a file name, so a view made for it once its text has been read
 * is made with the grammar at once instead of parsing and drawing the text a second time.
 */
export function prefetchLanguageOf(name: string): void {
  const dot = name.lastIndexOf('.');
  if (dot < 0) return;
  import('./languages').then(
    (m) => m.loadLanguage(name.slice(dot + 1)),
    () => {
      // The view loads it again when it is shown.
    },
  );
}
