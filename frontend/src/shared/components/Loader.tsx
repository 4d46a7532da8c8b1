import { cn } from '@/style/cn';

const SIZES = { sm: 12, md: 16, lg: 20 } as const;

// Eight strokes radiating from the centre, opacities rising towards north-east.
const STROKES: [x1: number, y1: number, x2: number, y2: number, opacity: number][] = [
  [12, 2, 12, 6, 0.3],
  [12, 18, 12, 22, 0.3],
  [4.93, 4.93, 7.76, 7.76, 0.4],
  [16.24, 16.24, 19.07, 19.07, 0.4],
  [2, 12, 6, 12, 0.6],
  [18, 12, 22, 12, 0.6],
  [4.93, 19.07, 7.76, 16.24, 0.8],
  [16.24, 7.76, 19.07, 4.93, 1],
];

export function Loader({ size = 'md', className }: { size?: keyof typeof SIZES; className?: string }) {
  const px = SIZES[size];
  return (
    <svg
      width={px}
      height={px}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2.5}
      strokeLinecap="round"
      className={cn('moriv-spinner text-m-accent', className)}
      role="status"
      aria-label="loading"
    >
      {STROKES.map(([x1, y1, x2, y2, opacity], i) => (
        <line key={i} x1={x1} y1={y1} x2={x2} y2={y2} opacity={opacity} />
      ))}
    </svg>
  );
}
