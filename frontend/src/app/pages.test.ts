import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { MARK_PATHS, NAME_PATHS, NAME_RECT } from '@/shared/components/wordmark';

const read = (file: string) => readFileSync(fileURLToPath(new URL(file, import.meta.url)), 'utf8');
const parse = (html: string) => new DOMParser().parseFromString(html, 'text/html');

const PAGES = [
  ['index.html', '../../index.html', 222, 56],
  ['splash.html', '../../splash.html', 180, 46],
] as const;

describe.each(PAGES)('%s', (_name, file, width, height) => {
  const html = read(file);
  const doc = parse(html);

  it('has exactly one inline style element, carrying the nonce placeholder', () => {
    const styles = doc.querySelectorAll('style');
    expect(styles).toHaveLength(1);
    expect(styles[0].getAttribute('nonce')).toBe('__STYLE_NONCE__');
  });

  it('uses no style attributes, which the page policy would block', () => {
    expect(doc.querySelectorAll('[style]')).toHaveLength(0);
  });

  it('draws the word mark from the shared shapes at its size', () => {
    const svg = doc.querySelector('svg')!;
    expect(svg.getAttribute('viewBox')).toBe('0 0 1024 258');
    expect(svg.getAttribute('width')).toBe(String(width));
    expect(svg.getAttribute('height')).toBe(String(height));
    expect(svg.getAttribute('fill')).toBe('#5a5854');
    expect([...svg.querySelectorAll('path')].map((p) => p.getAttribute('d'))).toEqual([...MARK_PATHS, ...NAME_PATHS]);
    const rects = svg.querySelectorAll('rect');
    expect(rects).toHaveLength(1);
    expect(rects[0].getAttribute('x')).toBe(String(NAME_RECT.x));
  });
});

describe('start page', () => {
  const doc = parse(read('../../index.html'));

  it('is titled Moriv, English, and renders into root over the placeholder', () => {
    expect(doc.title).toBe('Moriv');
    expect(doc.documentElement.getAttribute('lang')).toBe('en');
    expect(doc.querySelector('#root > .splash-screen > svg')).not.toBeNull();
    expect(doc.querySelector('script[type="module"]')).not.toBeNull();
  });
});

describe('splash page', () => {
  const doc = parse(read('../../splash.html'));

  it('has no script and no external resource, and its body is the drag region', () => {
    expect(doc.querySelectorAll('script, link, img')).toHaveLength(0);
    expect(doc.body.getAttribute('data-moriv-drag-region')).toBe('');
    expect(doc.querySelector('svg')!.getAttribute('class')).toBe('logo');
    expect(doc.querySelector('title')).toBeNull();
  });

  it('keeps the glow out of the way of mouse presses and text out of selection', () => {
    const css = doc.querySelector('style')!.textContent!;
    expect(css).toMatch(/body::after\s*{[^}]*pointer-events:\s*none/);
    expect(css).toMatch(/body\s*{[^}]*user-select:\s*none/);
  });
});

describe('style sheet tokens', () => {
  const css = read('../index.css');

  it.each([
    ['--moriv-accent', '#c4a882'],
    ['--bg-base-solid', '#08080a'],
    ['--bg-surface', '#111114d9'],
    ['--border-default', '#ffffff1a'],
    ['--text-primary', '#ece8e1'],
    ['--text-tertiary', '#918e87'],
    ['--status-error', '#c4705a'],
    ['--radius', '0.625rem'],
    ['--input', '#ffffff26'],
    ['--sidebar', '#0a0a0c'],
  ])('%s is %s', (token, value) => {
    expect(css).toContain(`${token}: ${value};`);
  });

  it.each([
    'm-accent',
    'm-accent-light',
    'm-accent-dark',
    'm-bg-surface',
    'm-bg-raised',
    'm-bg-elevated',
    'm-border',
    'm-text',
    'm-text-secondary',
    'm-text-tertiary',
    'm-text-dim',
  ])('binds the theme colour %s', (name) => {
    expect(css).toMatch(new RegExp(`--color-${name}: var\\(--`));
  });
});
