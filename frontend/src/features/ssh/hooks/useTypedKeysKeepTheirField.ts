import { useEffect } from 'react';

type TextField = HTMLInputElement | HTMLTextAreaElement;

const isTextField = (el: unknown): el is TextField =>
  el instanceof HTMLTextAreaElement ||
  (el instanceof HTMLInputElement && el.type !== 'checkbox' && el.type !== 'radio');

/** Types `key` into the field at its caret, as the field's own input would, so React sees it. */
function typeInto(field: TextField, key: string) {
  try {
    const end = field.selectionEnd ?? field.value.length;
    field.setRangeText(key, field.selectionStart ?? end, end, 'end');
  } catch {
    // Number fields have no caret to write at: the key goes at the end.
    Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), 'value')?.set?.call(field, field.value + key);
  }
  field.dispatchEvent(new Event('input', { bubbles: true }));
}

/**
 * The window hands the page one key at a time and a click can overtake keys still on their way,
 * so on a busy machine text typed just before a click on the next field arrived in that field.
 * Each key and click carries the time it was made: a key made before the latest click within
 * `root` goes to the field that click left, and only printable keys are moved.
 */
export function useTypedKeysKeepTheirField(root: HTMLElement | null) {
  useEffect(() => {
    const el = root;
    if (!el) return;
    // The clicks not yet known to be behind every key, oldest first, each with the field it left.
    let clicks: { at: number; left: Element | null }[] = [];
    const onPointerDown = (event: MouseEvent) => {
      clicks.push({ at: event.timeStamp, left: document.activeElement });
      if (clicks.length > 16) clicks = clicks.slice(-16);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      const last = clicks[clicks.length - 1];
      if (!last) return;
      if (event.timeStamp >= last.at) {
        // The keys have caught up with every click.
        clicks = [];
        return;
      }
      // The field of the moment the key was made: the one the first click after it left.
      const owner = clicks.find((click) => click.at > event.timeStamp)?.left;
      if (!isTextField(owner) || owner === event.target || !el.contains(owner) || owner.disabled) return;
      if (event.key.length !== 1 || event.ctrlKey || event.metaKey || event.altKey || event.isComposing) return;
      event.preventDefault();
      typeInto(owner, event.key);
    };
    el.addEventListener('mousedown', onPointerDown, true);
    el.addEventListener('keydown', onKeyDown, true);
    return () => {
      el.removeEventListener('mousedown', onPointerDown, true);
      el.removeEventListener('keydown', onKeyDown, true);
    };
  }, [root]);
}
