// Match counting for the find panel, on the search query set on a view.
import {
  SearchQuery,
  findNext,
  findPrevious,
  getSearchQuery,
  replaceAll,
  replaceNext,
  setSearchQuery,
} from '@codemirror/search';
import type { EditorState } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';

export interface SearchParams {
  query: string;
  caseSensitive: boolean;
  regexp: boolean;
  replace: string;
}

export interface MatchCounts {
  matchCount: number;
  currentMatch: number;
}

const NO_MATCHES: MatchCounts = { matchCount: 0, currentMatch: 0 };

/** Every match of a valid query in the whole document; 0 for an invalid one. */
export function countMatches(state: EditorState, query: SearchQuery): number {
  if (!query.valid) return 0;
  let count = 0;
  const cursor = query.getCursor(state);
  while (!cursor.next().done) count += 1;
  return count;
}

/**
 * The 1-based number of the first match that starts at or after the main selection's
 * start, counted from the document's start; the total when there is none.
 */
export function currentMatchOf(state: EditorState, query: SearchQuery): number {
  const from = state.selection.main.from;
  let count = 0;
  const cursor = query.getCursor(state);
  for (let step = cursor.next(); !step.done; step = cursor.next()) {
    count += 1;
    if (step.value.from >= from) return count;
  }
  return count;
}

/** Sets the query on the view and answers the counts for it. */
export function applySearch(view: EditorView, params: SearchParams): MatchCounts {
  if (params.query === '') {
    view.dispatch({ effects: setSearchQuery.of(new SearchQuery({ search: '' })) });
    return NO_MATCHES;
  }
  const query = new SearchQuery({
    search: params.query,
    caseSensitive: params.caseSensitive,
    regexp: params.regexp,
    replace: params.replace,
  });
  view.dispatch({ effects: setSearchQuery.of(query) });
  const matchCount = countMatches(view.state, query);
  return { matchCount, currentMatch: matchCount > 0 ? 1 : 0 };
}

/** Moves to the next or previous match (wrapping); the new current number, or null for an invalid query. */
// The search commands open the component's own panel, and with it a query of their
// choosing, when the set query is not valid: with no valid query they are not run at all.
function hasValidQuery(view: EditorView): boolean {
  return getSearchQuery(view.state).valid;
}

export function stepMatch(view: EditorView, direction: 'next' | 'prev'): number | null {
  if (!hasValidQuery(view)) return null;
  (direction === 'next' ? findNext : findPrevious)(view);
  return currentMatchOf(view.state, getSearchQuery(view.state));
}

export function replaceCurrent(view: EditorView): void {
  if (hasValidQuery(view)) replaceNext(view);
}

export function replaceEvery(view: EditorView): void {
  if (hasValidQuery(view)) replaceAll(view);
}

export function clearSearch(view: EditorView): void {
  view.dispatch({ effects: setSearchQuery.of(new SearchQuery({ search: '' })) });
}
