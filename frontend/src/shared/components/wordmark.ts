// Vector shapes of the product's word mark (view box 1024 × 258): the letter
// mark, then the name in capitals. index.html and splash.html carry the same
// shapes as static markup; a test keeps them in step with this module.

export const WORDMARK_VIEWBOX = '0 0 1024 258';
export const WORDMARK_WIDTH = 1024;
export const WORDMARK_HEIGHT = 258;

/** The letter mark: two stems around a "V", an "M" in three strokes. */
export const MARK_PATHS = [
  'M20 224V34h36v190Z',
  'M72 34h36l28 84 28-84h36l-48 146h-32Z',
  'M216 224V34h36v190Z',
] as const;

/** The name "MORIV"; the "I" is the one rectangle. */
export const NAME_PATHS = [
  'M320 204V54h28l42 86 42-86h28v150h-26v-96l-34 68h-20l-34-68v96Z',
  'M494 129a66 75 0 1 0 132 0a66 75 0 1 0-132 0ZM520 129a40 49 0 1 0 80 0a40 49 0 1 0-80 0Z',
  'M660 204V54h66a44 40 0 0 1 12 78l42 72h-30l-38-68h-26v68ZM686 78v34h38a20 17 0 0 0 0-34Z',
  'M872 54h28l40 116 40-116h28l-54 150h-28Z',
] as const;

export const NAME_RECT = { x: 812, y: 54, width: 26, height: 150 } as const;

/** Width of the word mark drawn at a given height, rounded to whole pixels. */
export function wordmarkWidth(height: number): number {
  return Math.round((height * WORDMARK_WIDTH) / WORDMARK_HEIGHT);
}

/** The word mark as SVG markup with explicit size attributes (no style attribute). */
export function wordmarkSvg(width: number, height: number, fill: string, className?: string): string {
  const cls = className ? ` class="${className}"` : '';
  const paths = [...MARK_PATHS, ...NAME_PATHS].map((d) => `<path fill-rule="evenodd" d="${d}"/>`).join('');
  const r = NAME_RECT;
  return (
    `<svg${cls} xmlns="http://www.w3.org/2000/svg" viewBox="${WORDMARK_VIEWBOX}" width="${width}" height="${height}" fill="${fill}" aria-label="Moriv" role="img">` +
    paths +
    `<rect x="${r.x}" y="${r.y}" width="${r.width}" height="${r.height}"/></svg>`
  );
}
