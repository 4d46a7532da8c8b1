import type { ReactNode } from 'react';

/**
 * Contents in a box the size of their slot (a positioned parent), out of the flow and sized by the
 * layout alone: a key typed into a field inside then lays out this box, not the nested columns
 * around it.
 */
export function SlotBox({ children }: { children: ReactNode }) {
  return <div className="absolute inset-0 [contain:size_layout]">{children}</div>;
}
