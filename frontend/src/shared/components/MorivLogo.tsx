import { cn } from '@/style/cn';
import { MARK_PATHS, NAME_PATHS, NAME_RECT, WORDMARK_VIEWBOX, wordmarkWidth } from './wordmark';

/** The product's word mark, drawn in the current text colour. */
export function MorivLogo({ height = 20, className }: { height?: number; className?: string }) {
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      viewBox={WORDMARK_VIEWBOX}
      width={wordmarkWidth(height)}
      height={height}
      fill="currentColor"
      role="img"
      aria-label="Moriv"
      className={cn('shrink-0', className)}
    >
      {[...MARK_PATHS, ...NAME_PATHS].map((d) => (
        <path key={d} fillRule="evenodd" d={d} />
      ))}
      <rect {...NAME_RECT} />
    </svg>
  );
}
