import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { render } from '@testing-library/react';
import { MorivIcon } from './MorivIcon';

// The installed program's icon (its PNGs are drawn from this file) is the page's own square mark.
const ICON_FILE = '../../../../packaging/linux/icons/com.moriv.ide.svg';
// What only the page's element or only the file has: its size on the page, its role for readers.
const OWN = new Set(['width', 'height', 'role', 'aria-label', 'class', 'xmlns']);

function drawing(svg: Element): string[] {
  return [svg, ...svg.querySelectorAll('*')].map((e) => {
    const attributes = [...e.attributes]
      .filter((a) => !OWN.has(a.name))
      .map((a) => `${a.name}=${a.value}`)
      .sort();
    return `${e.tagName.toLowerCase()} ${attributes.join(' ')}`;
  });
}

describe('the installed icon', () => {
  it('draws what MorivIcon draws', () => {
    const text = readFileSync(fileURLToPath(new URL(ICON_FILE, import.meta.url)), 'utf8');
    const file = new DOMParser().parseFromString(text, 'image/svg+xml').documentElement;
    const { container } = render(<MorivIcon />);
    const page = container.querySelector('svg')!;
    expect(drawing(file)).toEqual(drawing(page));
    expect(file.querySelectorAll('path')).toHaveLength(3);
  });
});
