// The palette's filter: an item stays when every character of the search occurs
// in its text in the same order, letter case ignored. Among the ways to place
// the characters, the best one counts: a character at the start of the text or
// of a word, and characters that follow each other, weigh more.

const BASE = 1;
const TEXT_START = 3;
const WORD_START = 2;
const ADJACENT = 2;
const BEST_PER_CHAR = BASE + TEXT_START + ADJACENT;

function isWordStart(text: string, index: number): boolean {
  return index > 0 && !/[\p{L}\p{N}]/u.test(text[index - 1]);
}

/**
 * 0 when the search does not occur in order in the text; otherwise a score in
 * (0, 1], higher for a better match, and for equal matches higher for a shorter text.
 */
export function fuzzyScore(text: string, search: string): number {
  const hay = [...text.toLowerCase()];
  const needle = [...search.toLowerCase()];
  if (needle.length === 0) return 1;
  if (needle.length > hay.length) return 0;

  // best[j]: best score of the search so far with its last character placed at j.
  let best: number[] = hay.map(() => -Infinity);
  for (let i = 0; i < needle.length; i++) {
    const next: number[] = hay.map(() => -Infinity);
    let bestBefore = i === 0 ? 0 : -Infinity;
    for (let j = 0; j < hay.length; j++) {
      // bestBefore holds the best placement of the previous character at some k < j - 1.
      if (i > 0 && j >= 2) bestBefore = Math.max(bestBefore, best[j - 2]);
      if (hay[j] !== needle[i]) continue;
      const place = BASE + (j === 0 ? TEXT_START : isWordStart(text, j) ? WORD_START : 0);
      const fromGap = bestBefore + place;
      const fromAdjacent = i > 0 && j > 0 ? best[j - 1] + place + ADJACENT : -Infinity;
      next[j] = Math.max(fromGap, fromAdjacent);
    }
    best = next;
  }
  const top = Math.max(...best);
  if (top === -Infinity) return 0;
  // A slight preference for shorter texts breaks ties between equal placements.
  const quality = top / (BEST_PER_CHAR * needle.length);
  return Math.max(Number.MIN_VALUE, quality * (1 - Math.min(hay.length, 500) / 1000));
}
