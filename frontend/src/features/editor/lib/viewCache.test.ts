import { afterEach, describe, expect, it } from 'vitest';
import { destroyAllEditorViews, destroyEditorView, getViewEntry, hasViewEntry, setViewEntry } from './viewCache';

function view() {
  const v = { destroyed: 0, destroy: () => void (v.destroyed += 1) };
  return v;
}

describe('editor view cache', () => {
  afterEach(() => destroyAllEditorViews());

  it('destroys and forgets one view, and ignores a path without one', () => {
    const a = view();
    const b = view();
    setViewEntry('/a.ts', { view: a });
    setViewEntry('/b.ts', { view: b });
    destroyEditorView('/a.ts');
    destroyEditorView('/none.ts');
    expect(a.destroyed).toBe(1);
    expect(hasViewEntry('/a.ts')).toBe(false);
    expect(getViewEntry('/b.ts')?.view).toBe(b);
    expect(b.destroyed).toBe(0);
  });

  it('destroys every view once when emptied, and a replaced view on replacement', () => {
    const first = view();
    const second = view();
    const other = view();
    setViewEntry('/a.ts', { view: first });
    setViewEntry('/a.ts', { view: second });
    setViewEntry('/b.ts', { view: other });
    expect(first.destroyed).toBe(1);
    destroyAllEditorViews();
    destroyAllEditorViews();
    expect([second.destroyed, other.destroyed]).toEqual([1, 1]);
    expect(hasViewEntry('/b.ts')).toBe(false);
  });
});
