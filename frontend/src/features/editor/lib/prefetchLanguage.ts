// What the page's entry may import of the grammars: their list imports nothing else.
import { languageOf } from '../store/editorSlice';
import { loadLanguageAhead } from './languages';

/**
 * Starts loading the grammar of a file name before the file is read (the host answers the read
 * first); the file's view waits for it and is made with it, instead of parsing and drawing the
 * text a second time when it comes.
 */
export function prefetchLanguageOf(name: string): void {
  const language = languageOf(name);
  if (language) loadLanguageAhead(language);
}
