import { describe, expect, it } from 'vitest';
import { render } from '@testing-library/react';
import { FileIcon, fileExtension, fileIconColor } from './FileIcon';
import { MorivLogo } from './MorivLogo';
import { Loader } from './Loader';
import { TabIconSvg } from './TabIconSvg';

describe('FileIcon', () => {
  it.each([
    ['index.ts', 'ts', '#3b82f6'],
    ['App.TSX', 'tsx', '#3b82f6'],
    ['main.js', 'js', '#eab308'],
    ['view.jsx', 'jsx', '#eab308'],
    ['package.json', 'json', '#a1a1a8'],
    ['site.css', 'css', '#a855f7'],
    ['index.html', 'html', '#f97316'],
    ['lib.rs', 'rs', '#f97316'],
    ['README.md', 'md', '#6e6e76'],
    ['Cargo.toml', 'toml', '#6e6e76'],
    ['logo.svg', 'svg', '#60a5fa'],
    ['Cargo.lock', 'lock', '#303036'],
    ['.gitignore', 'gitignore', '#303036'],
    ['Makefile', 'makefile', '#303036'],
    ['archive.tar.gz', 'gz', '#303036'],
  ])('%s has extension %s and colour %s', (name, ext, colour) => {
    expect(fileExtension(name)).toBe(ext);
    expect(fileIconColor(name)).toBe(colour);
    const { container } = render(<FileIcon name={name} isDir={false} />);
    const svg = container.querySelector('svg')!;
    expect(svg.getAttribute('data-kind')).toBe('file');
    expect(svg.getAttribute('stroke')).toBe(colour);
    expect(svg.getAttribute('width')).toBe('12');
  });

  it('draws a folder in the tertiary text colour whatever the name', () => {
    const { container } = render(<FileIcon name="src.ts" isDir />);
    const svg = container.querySelector('svg')!;
    expect(svg.getAttribute('data-kind')).toBe('folder');
    expect(svg.getAttribute('class')).toContain('text-m-text-tertiary');
    expect(svg.getAttribute('class')).toContain('fill-m-text-tertiary');
  });
});

describe('product marks and icons', () => {
  it.each([
    [24, 95],
    [56, 222],
    [20, 79],
  ])('MorivLogo at height %d is %d wide', (height, width) => {
    const { container } = render(<MorivLogo height={height} />);
    const svg = container.querySelector('svg')!;
    expect(svg.getAttribute('width')).toBe(String(width));
    expect(svg.getAttribute('height')).toBe(String(height));
  });

  it.each([
    ['sm', '12'],
    ['md', '16'],
    ['lg', '20'],
  ] as const)('Loader %s is %s px and turns by the spinner class', (size, px) => {
    const { container } = render(<Loader size={size} />);
    const svg = container.querySelector('svg')!;
    expect(svg.getAttribute('width')).toBe(px);
    expect(svg.getAttribute('class')).toContain('moriv-spinner');
    expect([...svg.querySelectorAll('line')].map((l) => l.getAttribute('opacity'))).toEqual([
      '0.3',
      '0.3',
      '0.4',
      '0.4',
      '0.6',
      '0.6',
      '0.8',
      '1',
    ]);
  });

  it.each([
    ['shell', 'currentColor'],
    ['claude', '#D97757'],
    ['gemini', '#4285F4'],
    ['codex', '#10A37F'],
  ])('TabIconSvg %s', (icon, colour) => {
    const { container } = render(<TabIconSvg icon={icon} />);
    expect(container.innerHTML).toContain(colour);
  });

  it('TabIconSvg draws an outlined square for any other name', () => {
    const { container } = render(<TabIconSvg icon="npm run dev" size={16} />);
    expect(container.querySelector('rect')).not.toBeNull();
    expect(container.querySelector('svg')!.getAttribute('width')).toBe('16');
  });
});
