import type { TerminalTab } from '@/shared/lib/types';

/**
 * A drop of shown row `from` on shown row `to` (positions in the filtered list) as positions in
 * the full list, or null when nothing moves.
 */
export function dropPositions(
  tabs: TerminalTab[],
  shown: TerminalTab[],
  from: number,
  to: number,
): [number, number] | null {
  if (from === to) return null;
  const fromIndex = tabs.findIndex((tab) => tab.id === shown[from]?.id);
  const toIndex = tabs.findIndex((tab) => tab.id === shown[to]?.id);
  if (fromIndex < 0 || toIndex < 0) return null;
  return [fromIndex, toIndex];
}

/** The tabs whose label holds the search text, in lower case; all of them for an empty text. */
export function filterTabs(tabs: TerminalTab[], search: string): TerminalTab[] {
  const needle = search.toLowerCase();
  return needle ? tabs.filter((tab) => tab.label.toLowerCase().includes(needle)) : tabs;
}
