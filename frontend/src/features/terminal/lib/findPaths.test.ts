import { describe, expect, it } from 'vitest';
import { findPaths } from './findPaths';

describe('findPaths', () => {
  const cases: [string, string, [string, number][]][] = [
    ['a position suffix stays in the link', 'error in src/app.ts:12:5 here', [['src/app.ts:12:5', 9]]],
    [
      'a dot-slash path',
      'see ./lib/util.js',
      [
        ['./lib/util.js', 4],
        ['/lib/util.js', 5],
      ],
    ],
    [
      'an absolute path with a folder',
      'open /etc/app/config.yaml now',
      [
        ['etc/app/config.yaml', 6],
        ['/etc/app/config.yaml', 5],
      ],
    ],
    ['an upper-case extension', 'src/App.TSX', [['src/App.TSX', 0]]],
    ['a line number only', 'lib/a.rs:7', [['lib/a.rs:7', 0]]],
    [
      'scoped package folders',
      'node_modules/@scope/pkg/index.d.ts',
      [
        ['node_modules/@scope/pkg/index.d.ts', 0],
        ['/@scope/pkg/index.d.ts', 12],
      ],
    ],
    [
      'two paths on one line',
      'a/b.py and c/d.go',
      [
        ['a/b.py', 0],
        ['c/d.go', 11],
      ],
    ],
    // Both patterns see an absolute path; the relative one starts after the first slash.
    // The two patterns may overlap; both matches stay, relative ones first.
    [
      'absolute paths also match as relative ones',
      '/home/u/x.md',
      [
        ['home/u/x.md', 1],
        ['/home/u/x.md', 0],
      ],
    ],
    ['no extension', '/etc/hosts', []],
    ['no folder part', 'notes.txt', []],
    ['an extension outside the list', 'src/app.exe', []],
    // The host part right after "://" is the web-link add-on's; only the later slash starts a match.
    ['a web address', 'https://example.com/docs/page.html', [['/example.com/docs/page.html', 7]]],
    ['a web address without folders', 'http://x.io/a.js', [['/x.io/a.js', 6]]],
    ['plain words', 'hello world 1.2.3', []],
  ];
  it.each(cases)('%s', (_name, text, want) => {
    expect(findPaths(text).map((f) => [f.path, f.start])).toEqual(want);
    for (const f of findPaths(text)) expect(text.slice(f.start, f.end)).toBe(f.path);
  });
});
