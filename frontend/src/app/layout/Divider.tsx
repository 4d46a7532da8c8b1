import type { MouseEvent } from 'react';
import { cn } from '@/style/cn';

/** A 1-pixel line with a 5-pixel grab zone; accent-coloured while its drag runs. */
export function Divider({
  orientation,
  active,
  onMouseDown,
  name,
}: {
  orientation: 'vertical' | 'horizontal';
  active: boolean;
  onMouseDown: (e: MouseEvent) => void;
  /** names the divider for tests */
  name: string;
}) {
  const vertical = orientation === 'vertical';
  return (
    <div
      role="separator"
      aria-orientation={vertical ? 'vertical' : 'horizontal'}
      data-testid={`divider-${name}`}
      onMouseDown={onMouseDown}
      className={cn(
        'relative z-20 shrink-0',
        vertical ? 'w-px cursor-col-resize' : 'h-px cursor-row-resize',
        active ? 'bg-m-accent' : 'bg-m-border',
      )}
    >
      <div className={cn('absolute', vertical ? 'inset-y-0 -left-[2px] w-[5px]' : 'inset-x-0 -top-[2px] h-[5px]')} />
    </div>
  );
}
