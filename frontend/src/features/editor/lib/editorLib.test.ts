import { describe, expect, it } from 'vitest';
import { EditorSelection, EditorState } from '@codemirror/state';
import { SearchQuery, search } from '@codemirror/search';
import { EditorView } from '@codemirror/view';
import { breadcrumbPieces, formatSize, languageLabel, parseLineNumber } from './format';
import { lineBreakOf } from './lineBreaks';
import { applySearch, countMatches, currentMatchOf, replaceEvery, stepMatch } from './search';
import { filterCandidates, flattenFiles, relativeToProject } from './quickOpen';
import { LANGUAGE_LOADERS, loadLanguage } from './languages';

describe('editor helpers', () => {
  it.each([
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1_048_575, '1024.0 KB'],
    [1_048_576, '1.0 MB'],
  ])('size %i reads %s', (n, text) => expect(formatSize(n)).toBe(text));

  it.each([
    ['/p/src/a.ts', 'a.ts', '/p', ['src', 'a.ts']],
    ['C:\\p\\src\\a.ts', 'C:\\p\\src\\a.ts', 'C:\\p', ['\\src\\a.ts']],
    ['/tmp/x.txt', 'x.txt', '/p', ['tmp', 'x.txt']],
    ['/p/src/a.ts', 'a.ts', null, ['a.ts']],
  ])('breadcrumb of %s in %s', (path, name, project, pieces) =>
    expect(breadcrumbPieces(path, name, project)).toEqual(pieces),
  );

  it.each([
    ['12', 100, 12],
    ['  7abc', 100, 7],
    ['+3', 100, 3],
    ['500', 100, 100],
    ['0', 100, 1],
    ['-4', 100, 1],
    ['', 100, null],
    ['abc', 100, null],
  ])('go to line "%s" of %i lines reads %s', (text, total, line) => expect(parseLineNumber(text, total)).toBe(line));

  it.each([
    ['yaml', 'YAML'],
    ['yml', 'yml'],
    ['ts', 'ts'],
    ['', ''],
    [null, 'Plain Text'],
  ])('language label of %s is "%s"', (key, label) => expect(languageLabel(key)).toBe(label));

  it.each([
    ['a\r\nb\nc', '\r\n'],
    ['a\nb\r\nc', '\n'],
    ['a\rb', '\r'],
    ['one line', '\n'],
  ])('the line break of %j is %j', (text, sep) => expect(lineBreakOf(text)).toBe(sep));

  it('keeps a CR LF file in CR LF through the view', () => {
    const file = 'one\r\ntwo\r\nthree\r\n';
    const state = EditorState.create({ doc: file });
    expect(state.doc.lines).toBe(4);
    const edited = state.update({ changes: { from: 3, insert: '!' } }).state;
    expect(edited.doc.sliceString(0, edited.doc.length, lineBreakOf(file))).toBe('one!\r\ntwo\r\nthree\r\n');
    expect(state.doc.sliceString(0, state.doc.length, lineBreakOf(file))).toBe(file);
  });

  it('has 29 grammar keys and loads them case-insensitively, once', async () => {
    expect(Object.keys(LANGUAGE_LOADERS)).toHaveLength(29);
    const first = await loadLanguage('TS');
    expect(first).not.toBeNull();
    expect(await loadLanguage('ts')).toBe(first);
    expect(await loadLanguage('yaml')).not.toBeNull();
    expect(await loadLanguage('toString')).toBeNull();
    expect(await loadLanguage('')).toBeNull();
  });
});

// The view measures text positions when it scrolls a match into view; jsdom has no layout.
Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect = () => new DOMRect();

describe('find counting', () => {
  const doc = 'foo bar foo baz foo';
  it('counts, steps with wrap, and treats an invalid pattern as no matches', () => {
    const view = new EditorView({ state: EditorState.create({ doc, extensions: [search()] }) });
    expect(applySearch(view, { query: 'foo', caseSensitive: false, regexp: false, replace: '' })).toEqual({
      matchCount: 3,
      currentMatch: 1,
    });
    const steps = [1, 2, 3, 4].map(() => stepMatch(view, 'next'));
    expect(steps).toEqual([1, 2, 3, 1]);
    expect(stepMatch(view, 'prev')).toBe(3);
    expect(applySearch(view, { query: 'FOO', caseSensitive: true, regexp: false, replace: '' }).matchCount).toBe(0);
    applySearch(view, { query: 'ba.', caseSensitive: false, regexp: true, replace: 'X' });
    replaceEvery(view);
    expect(view.state.doc.toString()).toBe('foo X foo X foo');
    expect(applySearch(view, { query: '(', caseSensitive: false, regexp: true, replace: '' })).toEqual({
      matchCount: 0,
      currentMatch: 0,
    });
    expect(stepMatch(view, 'next')).toBeNull();
    expect(applySearch(view, { query: '', caseSensitive: false, regexp: false, replace: '' })).toEqual({
      matchCount: 0,
      currentMatch: 0,
    });
    view.destroy();
  });

  it('numbers the first match at or after the selection, else the total', () => {
    const query = new SearchQuery({ search: 'foo' });
    const at = (pos: number) => EditorState.create({ doc, selection: EditorSelection.cursor(pos) });
    expect(countMatches(at(0), query)).toBe(3);
    expect([0, 1, 8, 9, 19].map((pos) => currentMatchOf(at(pos), query))).toEqual([1, 2, 2, 3, 3]);
  });
});

describe('quick open candidates', () => {
  const files = Array.from({ length: 60 }, (_, i) => ({ name: `f${i}.ts`, path: `/p/src/f${i}.ts`, isDir: false }));
  it('flattens files depth first and filters by name or path, at most 50', () => {
    const tree = [
      { name: 'src', path: '/p/src', isDir: true, children: [{ name: 'a.ts', path: '/p/src/a.ts', isDir: false }] },
      { name: 'B.md', path: '/p/B.md', isDir: false },
    ];
    expect(flattenFiles(tree).map((f) => f.name)).toEqual(['a.ts', 'B.md']);
    expect(filterCandidates(files, '   ')).toHaveLength(50);
    expect(filterCandidates(files, 'F1').map((f) => f.name)).toEqual([
      'f1.ts',
      ...Array.from({ length: 10 }, (_, i) => `f1${i}.ts`),
    ]);
    expect(filterCandidates(files, 'SRC/F5').map((f) => f.name)).toHaveLength(11);
    expect(filterCandidates(files, ' f1')).toEqual([]);
    expect(relativeToProject('/p/src/a.ts', '/p')).toBe('src/a.ts');
    expect(relativeToProject('/tmp/a.ts', '/p')).toBe('/tmp/a.ts');
  });
});
