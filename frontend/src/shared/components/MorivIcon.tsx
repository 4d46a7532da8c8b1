import { MARK_PATHS } from './wordmark';

/** The product's square mark: the letter mark on a dark rounded square. */
export function MorivIcon({ size = 56, className }: { size?: number; className?: string }) {
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      viewBox="0 0 512 512"
      width={size}
      height={size}
      role="img"
      aria-label="Moriv"
      className={className}
    >
      <rect width="512" height="512" rx="114" fill="#08080a" />
      <rect
        x="1"
        y="1"
        width="510"
        height="510"
        rx="113"
        fill="none"
        stroke="#ffffff"
        strokeOpacity="0.04"
        strokeWidth="2"
      />
      {/* The letter mark spans 20..252 × 34..224 of the word mark; centred and scaled here. */}
      <g transform="translate(256 256) scale(1.3) translate(-136 -129)" fill="#ece8e1">
        {MARK_PATHS.map((d) => (
          <path key={d} d={d} />
        ))}
      </g>
    </svg>
  );
}
