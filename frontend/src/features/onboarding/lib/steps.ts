import type { CliTool } from '@/shared/lib/types';

export type Step = 0 | 1 | 2;
export type Direction = 'left' | 'right';

export interface StepState {
  step: Step;
  direction: Direction;
}

/** Going to a later step slides in from the right, any other move from the left. */
export function goTo(current: StepState, next: Step): StepState {
  return { step: next, direction: next > current.step ? 'right' : 'left' };
}

/** Installed assistants first, each group in detection order. */
export function orderTools(tools: CliTool[]): { installed: CliTool[]; missing: CliTool[] } {
  return { installed: tools.filter((t) => t.installed), missing: tools.filter((t) => !t.installed) };
}

/** The folder a recent project lies in: the path without its last segment, "/" kept; no "/" gives the path. */
export function folderOf(path: string): string {
  const cut = path.lastIndexOf('/');
  return cut < 0 ? path : path.slice(0, cut + 1);
}
