import { describe, expect, it } from 'vitest';
import { useAppStore } from '@/store';
import { dropPositions, filterTabs } from '../lib/reorder';

const add = (...labels: string[]) => {
  for (const [i, label] of labels.entries()) useAppStore.getState().addTab({ id: `t${i}`, label, command: 'shell' });
};
const labels = () => useAppStore.getState().tabs.map((tab) => tab.label);

describe('terminal slice', () => {
  it('renames only the named tab; an unknown id changes nothing', () => {
    add('a', 'b');
    const before = useAppStore.getState().tabs;
    useAppStore.getState().renameTab('nope', 'x');
    expect(useAppStore.getState().tabs).toBe(before);
    useAppStore.getState().renameTab('t1', 'build');
    expect(labels()).toEqual(['a', 'build']);
    expect(useAppStore.getState().tabs[0]).toBe(before[0]);
  });

  it('reorders by positions of the full list; a missing source moves nothing', () => {
    add('a', 'b', 'c', 'd');
    useAppStore.getState().reorderTabs(0, 2);
    expect(labels()).toEqual(['b', 'c', 'a', 'd']);
    useAppStore.getState().reorderTabs(3, 0);
    expect(labels()).toEqual(['d', 'b', 'c', 'a']);
    useAppStore.getState().reorderTabs(9, 0);
    expect(labels()).toEqual(['d', 'b', 'c', 'a']);
  });

  it('a drop through a search filter moves the tab to the shown target, hidden tabs keep their order', () => {
    add('one', 'api server', 'two', 'api tests', 'three');
    const { tabs } = useAppStore.getState();
    const shown = filterTabs(tabs, 'API');
    expect(shown.map((tab) => tab.label)).toEqual(['api server', 'api tests']);
    const move = dropPositions(tabs, shown, 0, 1);
    expect(move).toEqual([1, 3]);
    useAppStore.getState().reorderTabs(...move!);
    expect(labels()).toEqual(['one', 'two', 'api tests', 'api server', 'three']);
    expect(dropPositions(tabs, shown, 1, 1)).toBeNull();
  });

  it('an exit in the active tab is plain, in a background tab notified until it is activated', () => {
    add('a', 'b');
    const s = useAppStore.getState();
    s.markExited('t1');
    expect(useAppStore.getState().notifiedTabs.has('t1')).toBe(false);
    s.markExited('t0');
    expect(useAppStore.getState().notifiedTabs.has('t0')).toBe(true);
    s.setActiveTab('t0');
    expect([...useAppStore.getState().notifiedTabs]).toEqual([]);
    expect([...useAppStore.getState().exitedTabs].sort()).toEqual(['t0', 't1']);
    s.removeTab('t0');
    expect([...useAppStore.getState().exitedTabs]).toEqual(['t1']);
  });

  it('clearTabs empties the reopen stack too', () => {
    add('a', 'b');
    useAppStore.getState().removeTab('t0');
    useAppStore.getState().clearTabs();
    expect(useAppStore.getState()).toMatchObject({ tabs: [], activeTab: '', closedTabs: [] });
    expect(useAppStore.getState().popClosedTab()).toBeNull();
  });
});
