import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Terminal } from '@xterm/xterm';
import {
  BLINK_HALF_MS,
  BLINK_IDLE_MS,
  CARET_PARK_MS,
  CURSOR_OFF_CLASS,
  CursorBlink,
  driveCursorBlink,
  PARKED_TEXT,
} from './cursorBlink';

// The schedule on fake timers: what it tells the emulator, and how many timers it leaves.
function schedule({ preferred = true, windowFocused = true } = {}) {
  const told: boolean[] = [];
  const blink = new CursorBlink(
    {
      setBlink: (on) => told.push(on),
      later: (fn, ms) => {
        const t = setTimeout(fn, ms);
        return () => clearTimeout(t);
      },
      now: () => Date.now(),
    },
    preferred,
    windowFocused,
  );
  return { blink, told };
}

describe('CursorBlink', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('blinks while focused, stops after the idle time, and starts again on a key or output', () => {
    const { blink, told } = schedule();
    expect(blink.isBlinking).toBe(false);
    blink.setTermFocused(true);
    expect(told).toEqual([true]);
    vi.advanceTimersByTime(BLINK_IDLE_MS - 1);
    expect(blink.isBlinking).toBe(true);
    vi.advanceTimersByTime(1);
    expect(blink.isBlinking).toBe(false);
    // Stopped, it sets no timer at all: nothing runs until something happens.
    expect(vi.getTimerCount()).toBe(0);
    blink.activity();
    expect(told).toEqual([true, false, true]);
    vi.advanceTimersByTime(BLINK_IDLE_MS);
    expect(told).toEqual([true, false, true, false]);
  });

  it('counts the idle time from the last activity, with one timer however many pieces come', () => {
    const { blink, told } = schedule();
    blink.setTermFocused(true);
    for (let i = 0; i < 100; i++) {
      vi.advanceTimersByTime(BLINK_IDLE_MS / 20);
      blink.activity();
      expect(vi.getTimerCount()).toBe(1);
    }
    vi.advanceTimersByTime(BLINK_IDLE_MS - 1);
    expect(blink.isBlinking).toBe(true);
    vi.advanceTimersByTime(1);
    expect(told).toEqual([true, false]);
  });

  it.each([
    ['the window loses the keyboard', (b: CursorBlink) => b.setWindowFocused(false)],
    ['the emulator loses the keyboard', (b: CursorBlink) => b.setTermFocused(false)],
    ['the program asks for a steady cursor', (b: CursorBlink) => b.setWanted(false)],
  ])('stops at once, with no timer left, when %s', (_what, stop) => {
    const { blink, told } = schedule();
    blink.setTermFocused(true);
    stop(blink);
    expect(told).toEqual([true, false]);
    expect(vi.getTimerCount()).toBe(0);
    // Output while stopped changes nothing.
    blink.activity();
    expect(told).toEqual([true, false]);
  });

  it('starts again with a fresh idle time when the window gets the keyboard back', () => {
    const { blink, told } = schedule({ windowFocused: false });
    blink.setTermFocused(true);
    expect(told).toEqual([]);
    vi.advanceTimersByTime(3 * BLINK_IDLE_MS);
    blink.setWindowFocused(true);
    expect(told).toEqual([true]);
    vi.advanceTimersByTime(BLINK_IDLE_MS - 1);
    expect(blink.isBlinking).toBe(true);
  });

  it("keeps the user's steady cursor unless the program asks for a blinking one", () => {
    const { blink, told } = schedule({ preferred: false });
    blink.setTermFocused(true);
    expect(told).toEqual([]);
    blink.setWanted(true);
    expect(told).toEqual([true]);
    blink.setWanted(null);
    expect(told).toEqual([true, false]);
  });
});

// Timers run by hand, on a clock of their own.
function handClock() {
  let clock = 0;
  let timers: { at: number; fn: () => void }[] = [];
  return {
    advance(ms: number) {
      clock += ms;
      for (;;) {
        const due = timers.filter((t) => t.at <= clock).sort((a, b) => a.at - b.at)[0];
        if (!due) return;
        timers = timers.filter((t) => t !== due);
        due.fn();
      }
    },
    host: {
      later: (fn: () => void, ms: number) => {
        const t = { at: clock + ms, fn };
        timers.push(t);
        return () => (timers = timers.filter((x) => x !== t));
      },
      now: () => clock,
    },
    pending: () => timers,
    reset() {
      clock = 0;
      timers = [];
    },
  };
}

// A real emulator (opened in the test's document) driven by the schedule, whose timers are run by
// hand (the emulator's own writes need the real ones): what programs send reaches the schedule,
// not the emulator's own blink.
describe('driveCursorBlink', () => {
  let term: Terminal;
  let drive: ReturnType<typeof driveCursorBlink>;
  let place: HTMLDivElement;
  const { advance, host, pending, reset } = handClock();
  beforeEach(() => {
    reset();
    term = new Terminal({ cursorBlink: true, cursorStyle: 'bar', allowProposedApi: true });
    place = document.createElement('div');
    document.body.append(place);
    term.open(place);
    drive = driveCursorBlink(term, host);
  });
  afterEach(() => {
    drive.dispose();
    term.dispose();
  });
  const write = async (data: string) => {
    await new Promise<void>((resolve) => term.write(data, resolve));
    await Promise.resolve();
  };

  it('blinks only while the emulator and the window have the keyboard, and stops after the idle time', () => {
    expect(term.options.cursorBlink).toBe(false);
    term.focus();
    expect(term.options.cursorBlink).toBe(true);
    advance(BLINK_IDLE_MS);
    expect(term.options.cursorBlink).toBe(false);
    term.blur();
    term.focus();
    expect(term.options.cursorBlink).toBe(true);
    window.dispatchEvent(new Event('blur'));
    expect(term.options.cursorBlink).toBe(false);
    window.dispatchEvent(new Event('focus'));
    expect(term.options.cursorBlink).toBe(true);
  });

  it.each([
    ['a steady block (DECSCUSR 2)', '\x1b[2 q', 'block', false],
    ['a blinking underline (DECSCUSR 3)', '\x1b[3 q', 'underline', true],
    ['a steady bar (DECSCUSR 6)', '\x1b[6 q', 'bar', false],
    ['the default back (DECSCUSR 0)', '\x1b[2 q\x1b[0 q', 'bar', true],
    ['a steady cursor (RM ?12)', '\x1b[?12l', 'bar', false],
    ['a steady cursor among other modes (RM ?25;12)', '\x1b[?25;12l\x1b[?25h', 'bar', false],
    ['a full reset after a steady block', '\x1b[2 q\x1bc', 'bar', true],
  ])('takes %s as the shape and the wish to blink', async (_what, data, shape, blinks) => {
    term.focus();
    await write(data);
    expect(term.options.cursorStyle).toBe(shape);
    expect(term.options.cursorBlink).toBe(blinks);
    expect(drive.blink.isBlinking).toBe(blinks);
  });

  it('a program asking to blink does not keep the cursor blinking past the idle time', async () => {
    term.focus();
    await write('\x1b[1 q\x1b[?12h');
    term.input('x');
    expect(term.options.cursorBlink).toBe(true);
    advance(BLINK_IDLE_MS);
    expect(term.options.cursorBlink).toBe(false);
    expect(term.options.cursorStyle).toBe('block');
  });

  it('with the DOM renderer the page blinks the cursor by its timer, and the emulator never animates it', async () => {
    drive.dispose();
    let webgl = false;
    drive = driveCursorBlink(term, host, { byRenderer: () => webgl, element: place }, true);
    term.focus();
    await write('$ ');
    const animated = () => place.querySelector('.xterm-cursor-blink') !== null;
    const off = () => place.classList.contains(CURSOR_OFF_CLASS);
    expect(term.options.cursorBlink).toBe(false);
    const halves: boolean[] = [];
    for (let i = 0; i < 4; i++) {
      advance(BLINK_HALF_MS);
      halves.push(off());
    }
    expect(halves).toEqual([true, false, true, false]);
    expect(animated()).toBe(false);
    // Quiet: the cursor stays lit and no timer is left.
    advance(BLINK_IDLE_MS);
    expect(off()).toBe(false);
    expect(pending()).toEqual([]);
    // The renderer changes (WebGL): its own timer blinks, the page's stops.
    term.input('x');
    advance(BLINK_HALF_MS);
    expect(off()).toBe(true);
    webgl = true;
    drive.redraw();
    expect(off()).toBe(false);
    expect(term.options.cursorBlink).toBe(true);
    expect(pending()).toHaveLength(1); // the idle clock alone
  });
});

describe('parkCaret', () => {
  let term: Terminal;
  let place: HTMLDivElement;
  const { advance, host, reset } = handClock();
  let drive: ReturnType<typeof driveCursorBlink>;
  beforeEach(() => {
    reset();
    term = new Terminal({ cursorBlink: true, allowProposedApi: true });
    place = document.createElement('div');
    document.body.append(place);
    term.open(place);
    drive = driveCursorBlink(term, host);
  });
  afterEach(() => {
    drive.dispose();
    term.dispose();
    place.remove();
  });
  const field = () => term.textarea!;
  // A caret is a collapsed selection; WebKit blinks it while the field has the focus.
  const hasCaret = () => field().selectionStart === field().selectionEnd;
  const left = () =>
    field().dispatchEvent(
      new KeyboardEvent('keydown', { key: 'ArrowLeft', keyCode: 37, bubbles: true, cancelable: true }),
    );
  const sent: string[] = [];
  beforeEach(() => {
    sent.length = 0;
    term.onData((d) => sent.push(d));
  });

  it.each([
    ['empty', '', PARKED_TEXT],
    ['holding what was typed', 'ls -l', 'ls -l'],
  ])('puts away the caret of an idle %s field and gives it back on the next key', (_what, before, parkedValue) => {
    term.focus();
    field().value = before;
    field().setSelectionRange(before.length, before.length);
    advance(CARET_PARK_MS - 1);
    expect(hasCaret()).toBe(true);
    advance(1);
    expect(drive.caret?.parked).toBe(true);
    expect(hasCaret()).toBe(false);
    expect(field().value).toBe(parkedValue);
    left();
    expect(drive.caret?.parked).toBe(false);
    expect(hasCaret()).toBe(true);
    expect(field().value).toBe(before);
    expect(field().selectionStart).toBe(before.length);
    // The key itself still goes to the program, and the clock starts again.
    expect(sent).toEqual(['\x1b[D']);
    advance(CARET_PARK_MS);
    expect(hasCaret()).toBe(false);
  });

  it.each(['copy', 'cut'])(
    'gives the caret back before a %s with nothing selected in the emulator, which would take the parked text',
    (kind) => {
      term.focus();
      field().value = '';
      advance(CARET_PARK_MS);
      expect(drive.caret?.parked).toBe(true);
      let selectedAtDefault = '';
      // The browser's own copy reads the field's selection once the event's listeners have run.
      const readAtDefault = () => {
        selectedAtDefault = field().value.slice(field().selectionStart, field().selectionEnd);
      };
      window.addEventListener(kind, readAtDefault);
      field().dispatchEvent(new Event(kind, { bubbles: true, cancelable: true }));
      window.removeEventListener(kind, readAtDefault);
      expect(selectedAtDefault).toBe('');
      expect(field().value).toBe('');
      expect(hasCaret()).toBe(true);
    },
  );

  it('keeps the caret while a composition runs and while output comes, and parks after the last key', async () => {
    term.focus();
    field().dispatchEvent(new CompositionEvent('compositionstart', { bubbles: true }));
    advance(CARET_PARK_MS * 2);
    expect(hasCaret()).toBe(true);
    field().dispatchEvent(new CompositionEvent('compositionend', { bubbles: true }));
    advance(CARET_PARK_MS);
    expect(hasCaret()).toBe(false);
    // Output is not a key: the caret stays put away.
    await new Promise<void>((resolve) => term.write('hello\r\n', resolve));
    advance(CARET_PARK_MS);
    expect(hasCaret()).toBe(false);
    expect(drive.caret?.parked).toBe(true);
  });
});
