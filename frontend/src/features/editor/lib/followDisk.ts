// The open tabs follow their files on the disk: the folder watcher's "fs-changed" and the window's
// focus coming back make each tab look at its file, and a save looks before it writes. What a tab
// then does is diskAction's choice; here the looking, and the doing of what was chosen.
//
// A tab knows the size and time its file had when its saved text was last seen there
// (`diskStamp`), so a look that finds the same costs one stat and no read. Any other look reads
// the text and compares it with the saved one: a time alone (an editor's own save, a `touch`)
// changes nothing.
import { t } from '@/shared/i18n';
import { fs } from '@/shared/lib/bridge';
import { useAppStore } from '@/store';
import { isDirty, sameStamp, type DiskStamp, type EditorTab } from '../store/editorSlice';
import { diskAction, type DiskState } from './diskDecision';
import { dropPendingEdit, flushPendingEdits } from './pendingEdits';
import { isTabDetached } from './remoteTab';
import { getViewEntry } from './viewCache';

const store = useAppStore.getState;

function tabOf(key: string): EditorTab | undefined {
  return store().editorTabs.find((tab) => tab.key === key);
}

// ---- one disk job at a time per tab -------------------------------------------
// A look, a save and a reload of the same tab never overlap: a look that read the disk while a
// save of the tab was writing would take the tab's own write for someone else's.

const tails = new Map<string, Promise<unknown>>();

function oneAtATime<T>(key: string, job: () => Promise<T>): Promise<T> {
  const before = tails.get(key) ?? Promise.resolve();
  const run = before.then(job, job);
  const tail = run.catch(() => undefined);
  tails.set(key, tail);
  void tail.then(() => {
    if (tails.get(key) === tail) tails.delete(key);
  });
  return run;
}

// ---- looking ------------------------------------------------------------------------

type Look =
  | { disk: 'deleted' }
  /** the same size and time as the text the tab knows of */
  | { disk: 'known' }
  /** `text` null: the file is there but cannot be read as text now (`error` says why) */
  | { disk: 'present'; stamp: DiskStamp; text: string | null; error?: unknown };

function stampOf(answer: unknown): DiskStamp | 'missing' | null {
  if (typeof answer !== 'object' || answer === null) return null;
  const a = answer as Partial<Record<'exists' | 'size' | 'modifiedSec' | 'modifiedNsec', unknown>>;
  if (a.exists === false) return 'missing';
  if (a.exists !== true || typeof a.size !== 'number' || typeof a.modifiedSec !== 'number') return null;
  return { size: a.size, modifiedSec: a.modifiedSec, modifiedNsec: Number(a.modifiedNsec ?? 0) };
}

// A time in whole seconds (SFTP's, a FAT disk's two) cannot tell a second write of the same size
// within its second from the first. Such a stamp is trusted only once a read made well after it was
// first seen found it still the same: any later write has a later time.
const COARSE_MS = 2100;
const coarse = new Map<string, { stamp: DiskStamp; firstRead: number; confirmed: boolean }>();

function trusted(key: string, stamp: DiskStamp): boolean {
  if (stamp.modifiedNsec !== 0) return true;
  const seen = coarse.get(key);
  return !!seen && seen.confirmed && sameStamp(seen.stamp, stamp);
}

function noteRead(key: string, stamp: DiskStamp): void {
  if (stamp.modifiedNsec !== 0) {
    coarse.delete(key);
    return;
  }
  const now = Date.now();
  const seen = coarse.get(key);
  if (!seen || !sameStamp(seen.stamp, stamp)) coarse.set(key, { stamp, firstRead: now, confirmed: false });
  else if (now - seen.firstRead >= COARSE_MS) seen.confirmed = true;
}

/**
 * What the disk holds for the tab; null when it cannot be told (a failed look: the connection,
 * a folder that may not be searched). The stamp is taken before the text is read, so a change
 * between the two shows as a stamp the next look does not know.
 */
async function lookAtDisk(tab: EditorTab, trustStamp: boolean): Promise<Look | null> {
  let stamp: DiskStamp | 'missing' | null;
  try {
    stamp = stampOf(await fs.statFile(tab.path, tab.connectionId));
  } catch {
    return null;
  }
  if (stamp === null) return null;
  if (stamp === 'missing') return { disk: 'deleted' };
  if (trustStamp && sameStamp(tab.diskConflict?.stamp ?? tab.diskStamp, stamp) && trusted(tab.key, stamp)) {
    return { disk: 'known' };
  }
  try {
    const text = await fs.readFile(tab.path, tab.connectionId);
    noteRead(tab.key, stamp);
    return { disk: 'present', stamp, text };
  } catch (error) {
    return { disk: 'present', stamp, text: null, error };
  }
}

/**
 * The disk against the tab's saved text. A disk that already holds the tab's live text (the same
 * edit made both here and there) leaves the tab nothing to save: it is recorded as saved.
 */
function settleText(
  key: string,
  tab: EditorTab,
  text: string,
  stamp: DiskStamp,
  mine = tab.content,
): DiskState | 'caughtUp' {
  if (text === tab.savedContent) return 'unchanged';
  if (text === mine) {
    store().noteDiskUnchanged(key, stamp, text);
    return 'caughtUp';
  }
  return 'changed';
}

// ---- taking the disk's text ------------------------------------------------------

const NOTE_MS = 6000;
let noteTimer: ReturnType<typeof setTimeout> | undefined;

function noteInStatusBar(note: string): void {
  store().setEditorNote(note);
  clearTimeout(noteTimer);
  noteTimer = setTimeout(() => {
    if (store().editorNote === note) store().setEditorNote(null);
  }, NOTE_MS);
}

/** The tab, its view included, takes the disk's text; its edits, if it had any, are the learner's to undo. */
function takeDiskText(key: string, text: string, stamp: DiskStamp | null): void {
  const tab = tabOf(key);
  if (!tab) return;
  flushPendingEdits();
  const entry = getViewEntry(key);
  if (entry?.takeText) {
    entry.takeText(text);
    // The store gets the disk's own text (and line breaks), not the view's copy of it.
    dropPendingEdit(key);
  }
  store().takeDiskText(key, text, stamp);
  noteInStatusBar(t('editorReloadedFromDisk').replace('{}', tab.name));
}

// ---- the three ways in ------------------------------------------------------------

const waiting = new Set<string>();

/**
 * Looks at one tab's file and does what the table says for a watcher event or the focus. A look
 * already waiting for the tab covers this one too.
 */
export function checkTabAgainstDisk(key: string, trigger: 'event' | 'focus'): Promise<void> {
  if (waiting.has(key)) return Promise.resolve();
  waiting.add(key);
  return oneAtATime(key, async () => {
    waiting.delete(key);
    const tab = tabOf(key);
    if (!tab || isTabDetached(tab, store().activeConnections)) return;
    const look = await lookAtDisk(tab, true);
    if (!look) return;
    flushPendingEdits();
    const now = tabOf(key);
    if (!now) return;
    if (look.disk === 'known') {
      // Edits undone while the bar waited: nothing of the learner's is left to keep.
      const conflict = now.diskConflict;
      if (conflict && !isDirty(now)) takeDiskText(key, conflict.text, conflict.stamp);
      return;
    }
    if (look.disk === 'deleted') {
      if (diskAction(isDirty(now), 'deleted', trigger) === 'markDeleted') store().markTabDeleted(key);
      return;
    }
    // Unreadable for now (grown past the limit, half written): nothing is decided on it.
    if (look.text === null) return;
    const disk = settleText(key, now, look.text, look.stamp);
    if (disk === 'caughtUp') return;
    const action = diskAction(isDirty(now), disk, trigger);
    if (action === 'reload') takeDiskText(key, look.text, look.stamp);
    else if (action === 'conflict') store().noteDiskConflict(key, look.text, look.stamp);
    else if (action === 'none') store().noteDiskUnchanged(key, look.stamp);
  });
}

/**
 * Every open tab looks at its file. A watcher event concerns the local project folder, so only
 * local tabs look then; the focus coming back makes remote ones look too.
 */
export function checkOpenTabs(trigger: 'event' | 'focus'): Promise<void> {
  const open = store().editorTabs;
  for (const key of coarse.keys()) if (!open.some((tab) => tab.key === key)) coarse.delete(key);
  const tabs = open.filter((tab) => trigger === 'focus' || tab.connectionId === null);
  return Promise.all(tabs.map((tab) => checkTabAgainstDisk(tab.key, trigger))).then(() => undefined);
}

export type OverwriteChoice = 'overwrite' | 'reload' | 'cancel';
export type OverwriteAsker = (fileName: string) => Promise<OverwriteChoice>;

// Set by the question's view while it is on the page; without it nothing is overwritten.
let asker: OverwriteAsker | null = null;

export function setOverwriteAsker(next: OverwriteAsker | null): void {
  asker = next;
}

async function writeTab(key: string, text: string): Promise<boolean> {
  const tab = tabOf(key);
  if (!tab) return false;
  if (isTabDetached(tab, store().activeConnections)) throw new Error(t('editorRemoteDetachedSave'));
  await fs.writeFile(tab.path, text, tab.connectionId);
  store().markTabSaved(key, text);
  return true;
}

async function reloadNow(key: string): Promise<void> {
  const tab = tabOf(key);
  if (!tab) return;
  const look = await lookAtDisk(tab, false);
  if (!look) throw new Error(t('failedToReadFile'));
  if (look.disk === 'deleted') {
    store().markTabDeleted(key);
    return;
  }
  if (look.disk !== 'present') return;
  if (look.text === null) throw look.error ?? new Error(t('failedToReadFile'));
  takeDiskText(key, look.text, look.stamp);
}

/**
 * Saves `text`, the tab's text when the save was asked for, unless the file changed on the disk
 * since the tab read or wrote it; then the learner chooses first. Resolves true when the disk
 * holds the text afterwards (written, or found there already), false when nothing was written
 * (nothing to write, the disk's text taken, or cancelled). A look that fails says nothing about
 * the disk: the write is tried and reports its own failure.
 */
export function saveTabOverDisk(key: string, text: string): Promise<boolean> {
  return oneAtATime(key, async () => {
    const tab = tabOf(key);
    if (!tab) return false;
    const look = await lookAtDisk(tab, false);
    if (!look) return writeTab(key, text);
    flushPendingEdits();
    const now = tabOf(key);
    if (!now) return false;
    let disk: DiskState;
    if (look.disk === 'deleted') disk = 'deleted';
    else if (look.disk === 'known') disk = 'unchanged';
    // There, but not text the tab could take: asked about like any other change.
    else if (look.text === null) disk = 'changed';
    else {
      const settled = settleText(key, now, look.text, look.stamp, text);
      if (settled === 'caughtUp') return true;
      disk = settled;
    }
    const action = diskAction(text !== now.savedContent, disk, 'save');
    if (action === 'none') return false;
    if (action === 'reload') {
      if (look.disk === 'present' && look.text !== null) takeDiskText(key, look.text, look.stamp);
      return false;
    }
    if (action === 'ask') {
      const choice = asker ? await asker(now.name) : 'cancel';
      if (choice === 'cancel') return false;
      if (choice === 'reload') {
        await reloadNow(key);
        return false;
      }
    }
    return writeTab(key, text);
  });
}

/** The bar's Reload: the tab takes what the disk holds now; the learner's edits go (the view can undo it). */
export function reloadTabFromDisk(key: string): Promise<void> {
  return oneAtATime(key, () => reloadNow(key));
}

/** The bar's Keep mine: the tab keeps its text, and saving it then writes it without asking again. */
export function keepMineOverDisk(key: string): void {
  store().keepMineOverDisk(key);
}
