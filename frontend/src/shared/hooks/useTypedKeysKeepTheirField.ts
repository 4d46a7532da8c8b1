import { useEffect } from 'react';

type TextField = HTMLInputElement | HTMLTextAreaElement;

// The terminal's own input box is left out: the emulator reads its keys, not its text.
const isTextField = (el: unknown): el is TextField =>
  (el instanceof HTMLTextAreaElement && !el.classList.contains('xterm-helper-textarea')) ||
  (el instanceof HTMLInputElement && el.type !== 'checkbox' && el.type !== 'radio');

/** The edits a late key stands for: typing a character, the two deletes, and select-all. */
export type FieldEdit = { insert: string } | 'backspace' | 'delete' | 'selectAll';

export function editOf(event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey' | 'isComposing'>) {
  if (event.isComposing || event.metaKey || event.altKey) return null;
  if (event.ctrlKey) return event.key.toLowerCase() === 'a' ? ('selectAll' as const) : null;
  if (event.key.length === 1) return { insert: event.key };
  if (event.key === 'Backspace') return 'backspace' as const;
  if (event.key === 'Delete') return 'delete' as const;
  return null;
}

// Number fields have no caret to read or set: a select-all made there is remembered instead.
const wholeSelected = new WeakSet<TextField>();

function setValue(field: TextField, value: string) {
  Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), 'value')?.set?.call(field, value);
}

function caretOf(field: TextField): [number, number] | null {
  try {
    const start = field.selectionStart;
    const end = field.selectionEnd;
    return start === null || end === null ? null : [start, end];
  } catch {
    return null;
  }
}

/** Makes `edit` in `field` as the field's own keyboard would, so React sees it as typed. */
export function applyEdit(field: TextField, edit: FieldEdit) {
  const caret = caretOf(field);
  if (caret === null) {
    // No caret: the edit works at the end, or on the whole text after a select-all.
    const whole = wholeSelected.has(field);
    wholeSelected.delete(field);
    if (edit === 'selectAll') wholeSelected.add(field);
    else if (typeof edit === 'object') setValue(field, (whole ? '' : field.value) + edit.insert);
    else if (whole) setValue(field, '');
    else if (edit === 'backspace') setValue(field, field.value.slice(0, -1));
  } else {
    const [start, end] = caret;
    if (edit === 'selectAll') field.setSelectionRange(0, field.value.length);
    else if (typeof edit === 'object') field.setRangeText(edit.insert, start, end, 'end');
    else if (start !== end) field.setRangeText('', start, end, 'end');
    else if (edit === 'backspace' && start > 0) field.setRangeText('', start - 1, start, 'end');
    else if (edit === 'delete' && end < field.value.length) field.setRangeText('', start, end + 1, 'end');
  }
  if (edit !== 'selectAll') field.dispatchEvent(new Event('input', { bubbles: true }));
}

/**
 * The window hands the page one key at a time and a click can overtake keys still on their way,
 * so on a busy machine text typed just before a click arrived in the next field, or on the button
 * clicked and was lost. Each key and click carries the time it was made: a key made before the
 * latest click within `root` goes to the text field that click left. Characters, the deletes and
 * select-all are moved; other keys (Tab, Enter, arrows) stay where they land. Mounted once for
 * the whole page.
 */
export function useTypedKeysKeepTheirField(root: HTMLElement | null) {
  useEffect(() => {
    const el = root;
    if (!el) return;
    // The clicks not yet known to be behind every key, oldest first, each with the field it left.
    let clicks: { at: number; left: Element | null }[] = [];
    const onPointerDown = (event: MouseEvent) => {
      // A click in a number field ends a select-all made there.
      if (isTextField(event.target)) wholeSelected.delete(event.target);
      clicks.push({ at: event.timeStamp, left: document.activeElement });
      if (clicks.length > 16) clicks = clicks.slice(-16);
    };
    // A number field's own select-all is remembered too, so a late Backspace after it empties
    // the field instead of dropping one digit.
    const landed = (event: KeyboardEvent) => {
      const target = event.target;
      if (!isTextField(target) || caretOf(target) !== null) return;
      const edit = editOf(event);
      if (edit === 'selectAll') wholeSelected.add(target);
      else if (edit !== null) wholeSelected.delete(target);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      const last = clicks[clicks.length - 1];
      if (!last || event.timeStamp >= last.at) {
        // The keys have caught up with every click.
        clicks = [];
        landed(event);
        return;
      }
      // The field of the moment the key was made: the one the first click after it left.
      const owner = clicks.find((click) => click.at > event.timeStamp)?.left;
      if (!isTextField(owner) || owner === event.target || !el.contains(owner) || owner.disabled || owner.readOnly) {
        landed(event);
        return;
      }
      const edit = editOf(event);
      if (edit === null) {
        landed(event);
        return;
      }
      event.preventDefault();
      applyEdit(owner, edit);
    };
    el.addEventListener('mousedown', onPointerDown, true);
    el.addEventListener('keydown', onKeyDown, true);
    return () => {
      el.removeEventListener('mousedown', onPointerDown, true);
      el.removeEventListener('keydown', onKeyDown, true);
    };
  }, [root]);
}
