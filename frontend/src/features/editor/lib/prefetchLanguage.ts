// What the page's entry may import of the grammars: their list imports nothing else.
import { languageOf } from '../store/editorSlice';
import { loadLanguageAhead } from './languages';

/**
 * Starts loading the grammar of a file name before the file is read (the host answers the read
 * first); the file's view is made with it, instead of parsing and drawing the text a second time
 * when it comes. Settles once the grammar is there (or failed, or the name has none): an opener
 * that puts the tab in after it draws the panel once, with the text, rather than an empty panel
 * first whose frame holds up the grammar's own evaluation.
 */
export function prefetchLanguageOf(name: string): Promise<unknown> {
  const language = languageOf(name);
  return language ? loadLanguageAhead(language) : Promise.resolve();
}
