// The theme's text colours against every surface they are drawn on, by the WCAG formula: text
// 4.5:1 at least, the focus ring 3:1. The window is opaque (its solid base), so a translucent
// surface is measured as it shows over that base.
import { describe, expect, it } from 'vitest';
import { readdirSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const here = (file: string) => fileURLToPath(new URL(file, import.meta.url));
const read = (file: string) => readFileSync(here(file), 'utf8');
const css = read('../index.css');
const SRC = here('..');
const root = css.slice(css.indexOf(':root {'), css.indexOf('}', css.indexOf(':root {')));

function token(name: string): string {
  const found = new RegExp(`(?:^|\\s)${name}:\\s*(#[0-9a-f]{6}(?:[0-9a-f]{2})?);`).exec(root);
  if (!found) throw new Error(`no colour ${name}`);
  return found[1];
}

type Rgba = [number, number, number, number];

function rgba(hex: string): Rgba {
  const at = (i: number) => parseInt(hex.slice(i, i + 2), 16);
  return [at(1), at(3), at(5), hex.length > 7 ? at(7) / 255 : 1];
}

function over([r, g, b, a]: Rgba, [br, bg, bb]: Rgba): Rgba {
  return [r * a + br * (1 - a), g * a + bg * (1 - a), b * a + bb * (1 - a), 1];
}

function luminance([r, g, b]: Rgba): number {
  const lin = (v: number) => (v / 255 <= 0.04045 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4);
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

function contrast(a: Rgba, b: Rgba): number {
  const [high, low] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (high + 0.05) / (low + 0.05);
}

const BASE = rgba(token('--bg-base-solid'));
const SURFACES = [
  '--bg-base-solid',
  '--bg-surface',
  '--bg-raised',
  '--bg-overlay',
  '--bg-elevated',
  '--card',
  '--popover',
  '--muted',
  '--accent',
  '--secondary',
  '--sidebar',
];
const TEXTS = [
  '--text-primary',
  '--text-secondary',
  '--text-tertiary',
  '--text-dim',
  '--foreground',
  '--popover-foreground',
  '--muted-foreground',
  '--accent-foreground',
  '--moriv-accent',
  '--accent-light',
  '--status-success',
  '--status-warning',
];

const pairs = (texts: string[]) => texts.flatMap((text) => SURFACES.map((surface) => [text, surface] as const));

describe('theme contrast', () => {
  it.each(pairs(TEXTS))('%s on %s reads at 4.5:1 or more', (text, surface) => {
    const ratio = contrast(rgba(token(text)), over(rgba(token(surface)), BASE));
    expect(ratio).toBeGreaterThanOrEqual(4.5);
  });

  it.each(SURFACES)('the focus ring stands out from %s at 3:1 or more', (surface) => {
    expect(contrast(rgba(token('--focus-ring')), over(rgba(token(surface)), BASE))).toBeGreaterThanOrEqual(3);
  });

  it('draws the page-wide focus ring in that colour, opaque, also where F6 put the focus', () => {
    expect(css).toMatch(
      /:focus-visible,\s*\[data-focus-landed\]:focus\s*{\s*outline:\s*2px solid var\(--focus-ring\);/,
    );
  });

  // A border's tone reads at about 1.3:1: "Clean" and "Not a git repository" were drawn in it.
  it('draws no text in a border tone', () => {
    const files = (readdirSync(SRC, { recursive: true }) as string[]).filter(
      (f) => f.endsWith('.tsx') && !f.includes('.test.'),
    );
    const offenders = files.filter((f) => /\btext-m-border\b/.test(readFileSync(`${SRC}/${f}`, 'utf8')));
    expect(offenders).toEqual([]);
  });
});
