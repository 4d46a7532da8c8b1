import { describe, expect, it } from 'vitest';
import { diskAction, type DiskAction, type DiskState, type DiskTrigger } from './diskDecision';

// Every case: [dirty, disk, trigger, what the tab does].
const TABLE: [boolean, DiskState, DiskTrigger, DiskAction][] = [
  [false, 'unchanged', 'event', 'none'],
  [false, 'unchanged', 'focus', 'none'],
  [false, 'unchanged', 'save', 'none'],
  [false, 'changed', 'event', 'reload'],
  [false, 'changed', 'focus', 'reload'],
  [false, 'changed', 'save', 'reload'],
  [false, 'deleted', 'event', 'markDeleted'],
  [false, 'deleted', 'focus', 'markDeleted'],
  [false, 'deleted', 'save', 'write'],
  [true, 'unchanged', 'event', 'none'],
  [true, 'unchanged', 'focus', 'none'],
  [true, 'unchanged', 'save', 'write'],
  [true, 'changed', 'event', 'conflict'],
  [true, 'changed', 'focus', 'conflict'],
  [true, 'changed', 'save', 'ask'],
  [true, 'deleted', 'event', 'markDeleted'],
  [true, 'deleted', 'focus', 'markDeleted'],
  [true, 'deleted', 'save', 'write'],
];

describe('what a tab does about its file on the disk', () => {
  it.each(TABLE)('dirty %s, disk %s, on %s: %s', (dirty, disk, trigger, action) => {
    expect(diskAction(dirty, disk, trigger)).toBe(action);
  });

  it('never writes over a changed disk nor replaces edits without asking', () => {
    for (const trigger of ['event', 'focus', 'save'] as const) {
      expect(['write', 'reload']).not.toContain(diskAction(true, 'changed', trigger));
      expect(diskAction(true, 'deleted', trigger)).not.toBe('reload');
    }
    expect(TABLE).toHaveLength(2 * 3 * 3);
  });
});
