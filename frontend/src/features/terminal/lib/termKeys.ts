// The keys an emulator takes for itself before xterm reads them, as Linux terminal emulators do:
// Shift+Enter is the assistants' "new line" (ESC CR), Ctrl+Shift+C and Ctrl+Shift+V copy and
// paste. Everything else, plain Ctrl+C included, is xterm's to turn into the program's input.
// Keys match by their position (code), as the page's shortcuts do.

export interface TermKeyEvent {
  type: string;
  code: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
  /** inside an input method's composition, whose keys are the method's */
  isComposing?: boolean;
}

/** What a key does: `xterm` leaves it to the emulator; the others are taken here. */
export type TermKeyAction = 'xterm' | 'newline' | 'copy' | 'paste';

/** ESC CR: what the assistants read as a line break inside their prompt. */
export const NEWLINE_INPUT = '\x1b\r';

interface Binding {
  codes: readonly string[];
  ctrl: boolean;
  shift: boolean;
  action: Exclude<TermKeyAction, 'xterm'>;
}

const BINDINGS: readonly Binding[] = [
  { codes: ['Enter', 'NumpadEnter'], ctrl: false, shift: true, action: 'newline' },
  { codes: ['KeyC'], ctrl: true, shift: true, action: 'copy' },
  { codes: ['KeyV'], ctrl: true, shift: true, action: 'paste' },
];

/**
 * The action of a key event. Every event of a taken key (keydown, keypress, keyup) answers the
 * same action, so xterm reads none of them; only the keydown performs it.
 */
export function termKeyAction(event: TermKeyEvent): TermKeyAction {
  if (event.altKey || event.metaKey || event.isComposing) return 'xterm';
  const binding = BINDINGS.find(
    (b) => b.ctrl === event.ctrlKey && b.shift === event.shiftKey && b.codes.includes(event.code),
  );
  return binding?.action ?? 'xterm';
}
