import type { IDisposable, Terminal } from '@xterm/xterm';

// When the cursor blinks. A blinking cursor redraws twice a second for as long as it blinks, so,
// as native terminals do, it blinks only while its window and the emulator have the keyboard and
// for a while after the last key; then it stays lit until a key comes again. Output does not start
// it again: a program printing a line a second would keep it blinking for ever. The
// drawing itself is the renderer's (a timer with the WebGL renderer).

/** How long the cursor blinks after the last key. */
export const BLINK_IDLE_MS = 5_000;
/** Each half of a blink drawn by the page's own timer, as long as the emulator's. */
export const BLINK_HALF_MS = 600;
/** On the emulator's element during the dark half of a blink the page draws (see index.css). */
export const CURSOR_OFF_CLASS = 'cursor-blink-off';
/** How long after the last key the emulator's hidden input field stops showing a caret: nobody
 *  sees that caret, so soon after the keys stop, and with it the half of an idle page's redraws. */
export const CARET_PARK_MS = 1_000;
/** What an empty input field holds, selected, while its caret is put away. */
export const PARKED_TEXT = ' ';

export interface BlinkHost {
  /** Turns the emulator's blink on or off. */
  setBlink(on: boolean): void;
  /** Runs `fn` after `ms`; returns its cancel. */
  later(fn: () => void, ms: number): () => void;
  /** Milliseconds on a clock that only goes forward. */
  now(): number;
}

export class CursorBlink {
  private windowFocused: boolean;
  private termFocused = false;
  private wanted: boolean;
  private lastActivity: number;
  private idle = false;
  private blinking = false;
  private cancelIdle: (() => void) | null = null;
  private disposed = false;

  constructor(
    private readonly host: BlinkHost,
    private readonly preferred: boolean,
    windowFocused: boolean,
  ) {
    this.wanted = preferred;
    this.windowFocused = windowFocused;
    this.lastActivity = host.now();
    this.apply();
  }

  /** A key typed or the keyboard back: the blink starts again, the idle clock too. */
  activity(): void {
    if (this.disposed) return;
    // Under a flood this runs for every piece: only the time is kept, the timer is set as needed.
    this.lastActivity = this.host.now();
    if (this.idle) {
      this.idle = false;
      this.apply();
    }
  }

  setTermFocused(focused: boolean): void {
    this.termFocused = focused;
    if (focused) this.activity();
    this.apply();
  }

  setWindowFocused(focused: boolean): void {
    this.windowFocused = focused;
    if (focused) this.activity();
    this.apply();
  }

  /** What the program asked for: a blinking or a steady cursor, or the user's choice (null). */
  setWanted(blink: boolean | null): void {
    this.wanted = blink ?? this.preferred;
    this.apply();
  }

  /** Whether the emulator is told to blink now. */
  get isBlinking(): boolean {
    return this.blinking;
  }

  /** Tells the emulator again: something else set its blink. */
  reassert(): void {
    if (!this.disposed) this.host.setBlink(this.blinking);
  }

  dispose(): void {
    this.disposed = true;
    this.cancelIdle?.();
    this.cancelIdle = null;
  }

  private apply(): void {
    if (this.disposed) return;
    const active = this.windowFocused && this.termFocused;
    const next = this.wanted && active && !this.idle;
    // The idle clock runs only while the cursor blinks.
    if (next && !this.cancelIdle) this.armIdle(this.lastActivity + BLINK_IDLE_MS - this.host.now());
    if (!next && this.cancelIdle) {
      this.cancelIdle();
      this.cancelIdle = null;
    }
    if (next === this.blinking) return;
    this.blinking = next;
    this.host.setBlink(next);
  }

  private armIdle(ms: number): void {
    this.cancelIdle = this.host.later(
      () => {
        this.cancelIdle = null;
        const left = this.lastActivity + BLINK_IDLE_MS - this.host.now();
        if (left > 0) {
          this.armIdle(left);
          return;
        }
        this.idle = true;
        this.apply();
      },
      Math.max(0, ms),
    );
  }
}

/** Adds each listener (on its target, while capturing when said); the answer removes them all. */
function listenAll(listeners: [EventTarget | undefined, string, () => void, boolean?][]): () => void {
  for (const [target, type, fn, capture] of listeners) target?.addEventListener(type, fn, capture ?? false);
  return () => {
    for (const [target, type, fn, capture] of listeners) target?.removeEventListener(type, fn, capture ?? false);
  };
}

/**
 * Puts away the caret of the emulator's input field once the keys stop. WebKit blinks the caret of
 * a focused text field for as long as it has the focus, and every blink runs a whole rendering
 * update: an idle terminal then cost ten times a bare window. The field is invisible, so its caret
 * is replaced by a selection of its text (a placeholder character when empty): a selection does not
 * blink. The next key, composition, paste, copy or cut takes the caret back before the emulator sees it.
 */
export function parkCaret(
  textarea: HTMLTextAreaElement,
  root: HTMLElement,
  host: Omit<BlinkHost, 'setBlink' | 'now'>,
): { readonly parked: boolean; dispose: () => void } {
  let parked = false;
  let filled = false;
  let composing = false;
  let cancel: (() => void) | null = null;
  const park = () => {
    cancel = null;
    if (composing || parked) return;
    filled = textarea.value === '';
    if (filled) textarea.value = PARKED_TEXT;
    textarea.setSelectionRange(0, textarea.value.length);
    parked = true;
  };
  const arm = () => {
    cancel?.();
    cancel = host.later(park, CARET_PARK_MS);
  };
  const unpark = () => {
    if (parked) {
      parked = false;
      if (filled && textarea.value === PARKED_TEXT) textarea.value = '';
      // The text typed so far stays (the emulator keeps it for screen readers), the caret after it;
      // a selection the emulator made meanwhile (a right click's copy) is left alone.
      else if (textarea.selectionStart === 0 && textarea.selectionEnd === textarea.value.length)
        textarea.setSelectionRange(textarea.value.length, textarea.value.length);
      filled = false;
    }
    arm();
  };
  const onCompositionStart = () => {
    composing = true;
    unpark();
  };
  const onCompositionEnd = () => {
    composing = false;
    arm();
  };
  const onFocus = () => {
    if (!parked) arm();
  };
  const unlisten = listenAll([
    // On the emulator's element while capturing: before the emulator's own listeners on the field.
    [root, 'keydown', unpark, true],
    [root, 'paste', unpark, true],
    // A copy or cut with nothing selected in the emulator (Edit ▸ Copy) would take the parked text.
    [root, 'copy', unpark, true],
    [root, 'cut', unpark, true],
    [root, 'compositionstart', onCompositionStart, true],
    [textarea, 'compositionend', onCompositionEnd],
    [textarea, 'focus', onFocus],
  ]);
  if (document.activeElement === textarea) arm();
  return {
    get parked() {
      return parked;
    },
    dispose() {
      cancel?.();
      cancel = null;
      unlisten();
    },
  };
}

/** DECSCUSR's shapes by parameter; odd ones blink. */
const SHAPES: Record<number, 'block' | 'underline' | 'bar'> = {
  1: 'block',
  2: 'block',
  3: 'underline',
  4: 'underline',
  5: 'bar',
  6: 'bar',
};
const ATT610_BLINK = 12;

/** How the blink is drawn: by the renderer's own timer, or by the page's on `element`. */
export interface BlinkDrawing {
  /** Whether the renderer blinks with a timer of its own (WebGL; the DOM renderer animates). */
  byRenderer(): boolean;
  element: HTMLElement;
}

/**
 * Drives `term`'s blink with a `CursorBlink`: its focus, the window's, its keys, and the program's
 * own requests for a blinking or steady cursor, which would otherwise set the emulator's blink
 * behind the schedule's back. `redraw` is to be called when the renderer changes.
 */
export function driveCursorBlink(
  term: Terminal,
  host: Omit<BlinkHost, 'setBlink'>,
  drawing: BlinkDrawing | null = null,
  // The user's choice; the emulator's own option is the schedule's from here on.
  preferred: boolean = term.options.cursorBlink ?? false,
): {
  blink: CursorBlink;
  caret: ReturnType<typeof parkCaret> | null;
  redraw: () => void;
  dispose: () => void;
} {
  const preferredStyle = term.options.cursorStyle ?? 'block';
  // The DOM renderer's blink is an endless CSS animation, which keeps the page drawing frames:
  // there the emulator's cursor stays lit and the page hides it every other half second.
  let cancelHalf: (() => void) | null = null;
  const stopHalves = () => {
    cancelHalf?.();
    cancelHalf = null;
    drawing?.element.classList.remove(CURSOR_OFF_CLASS);
  };
  const half = () => {
    cancelHalf = host.later(() => {
      drawing?.element.classList.toggle(CURSOR_OFF_CLASS);
      half();
    }, BLINK_HALF_MS);
  };
  const setBlink = (on: boolean) => {
    const byPage = drawing !== null && !drawing.byRenderer();
    const emulatorBlinks = on && !byPage;
    if (term.options.cursorBlink !== emulatorBlinks) term.options.cursorBlink = emulatorBlinks;
    if (on && byPage) {
      if (!cancelHalf) half();
    } else {
      stopHalves();
    }
  };
  const blink = new CursorBlink(
    {
      ...host,
      setBlink,
    },
    preferred,
    typeof document === 'undefined' || document.hasFocus(),
  );
  // The options asked for a blink; the schedule says when.
  blink.reassert();
  const subscriptions: IDisposable[] = [];
  // DECSCUSR: the shape goes to the options, the blink to the schedule.
  subscriptions.push(
    term.parser.registerCsiHandler({ intermediates: ' ', final: 'q' }, (params) => {
      const first = params.length === 0 ? 1 : params[0];
      const p = typeof first === 'number' ? first : (first?.[0] ?? 1);
      if (p === 0) {
        term.options.cursorStyle = preferredStyle;
        blink.setWanted(null);
        return true;
      }
      const shape = SHAPES[p];
      if (shape) term.options.cursorStyle = shape;
      blink.setWanted(p % 2 === 1);
      return true;
    }),
  );
  // Mode 12 (SM/RM ?12): taken here when alone; among other modes the emulator sets its blink
  // too, and is told the schedule's again.
  for (const [final, on] of [
    ['h', true],
    ['l', false],
  ] as const) {
    subscriptions.push(
      term.parser.registerCsiHandler({ prefix: '?', final }, (params) => {
        if (!params.includes(ATT610_BLINK)) return false;
        blink.setWanted(on);
        if (params.length === 1) return true;
        queueMicrotask(() => blink.reassert());
        return false;
      }),
    );
  }
  // A full reset gives the cursor back its user's shape and blink.
  subscriptions.push(
    term.parser.registerEscHandler({ final: 'c' }, () => {
      term.options.cursorStyle = preferredStyle;
      blink.setWanted(null);
      return false;
    }),
  );
  subscriptions.push(term.onData(() => blink.activity()));
  const textarea = term.textarea;
  const onFocus = () => {
    // The window's own focus event may not have come (focus given before the page listened).
    blink.setWindowFocused(document.hasFocus());
    blink.setTermFocused(true);
  };
  const onBlur = () => blink.setTermFocused(false);
  const onWindowFocus = () => blink.setWindowFocused(true);
  const onWindowBlur = () => blink.setWindowFocused(false);
  const unlisten = listenAll([
    [textarea, 'focus', onFocus],
    [textarea, 'blur', onBlur],
    [window, 'focus', onWindowFocus],
    [window, 'blur', onWindowBlur],
  ]);
  if (textarea && document.activeElement === textarea) blink.setTermFocused(true);
  const caret = textarea && term.element ? parkCaret(textarea, term.element, host) : null;
  return {
    blink,
    caret,
    redraw: () => blink.reassert(),
    dispose() {
      caret?.dispose();
      stopHalves();
      for (const s of subscriptions) s.dispose();
      unlisten();
      blink.dispose();
    },
  };
}
