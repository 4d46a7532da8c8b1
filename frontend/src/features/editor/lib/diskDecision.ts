// What an open tab does about its file on the disk. Pure: the looking and the doing are
// followDisk's; this is only the choice, so every case can be read (and tested) in one table.

/** The disk against the text the tab last read or wrote there. */
export type DiskState = 'unchanged' | 'changed' | 'deleted';

/** Why the tab looks: the folder watcher's "fs-changed", the window's focus coming back, a save. */
export type DiskTrigger = 'event' | 'focus' | 'save';

export type DiskAction =
  /** nothing to do (for a save: nothing to write) */
  | 'none'
  /** the tab takes the disk's text */
  | 'reload'
  /** the tab keeps the learner's text and offers Reload and Keep mine */
  | 'conflict'
  /** the tab keeps its text and shows that the file is gone */
  | 'markDeleted'
  /** the save writes the tab's text */
  | 'write'
  /** the save asks first: Overwrite, Reload or Cancel */
  | 'ask';

/**
 * The one rule: the learner's edits are never replaced or written over a newer disk without
 * the learner's choice, and a tab without edits follows the disk. A save of a file that is gone
 * writes it again (there is nothing on the disk to lose).
 */
export function diskAction(dirty: boolean, disk: DiskState, trigger: DiskTrigger): DiskAction {
  if (trigger === 'save') {
    if (disk === 'deleted') return 'write';
    if (disk === 'changed') return dirty ? 'ask' : 'reload';
    return dirty ? 'write' : 'none';
  }
  if (disk === 'deleted') return 'markDeleted';
  if (disk === 'changed') return dirty ? 'conflict' : 'reload';
  return 'none';
}
