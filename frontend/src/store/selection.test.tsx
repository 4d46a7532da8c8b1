import { describe, expect, it } from 'vitest';
import { act, render } from '@testing-library/react';
import { useAppStore } from './index';

function makeView(renders: string[], name: string) {
  return function View() {
    const tabs = useAppStore((s) => s.tabs);
    renders.push(name);
    return <span>{tabs.length}</span>;
  };
}

describe('views selecting one field', () => {
  it('redraw only when their own field changes identity', () => {
    const renders: string[] = [];
    const A = makeView(renders, 'a');
    const B = makeView(renders, 'b');
    render(
      <>
        <A />
        <B />
      </>,
    );
    renders.length = 0;
    act(() => useAppStore.getState().setGitInfo({ isGit: false }));
    act(() => useAppStore.getState().setSettingsOpen(true));
    expect(renders).toEqual([]);
    act(() => useAppStore.getState().addTab({ id: 'term-0', label: 'Terminal' }));
    expect(renders.sort()).toEqual(['a', 'b']);
  });
});
