import { Terminal } from '@xterm/xterm';
import { FitAddon } from '@xterm/addon-fit';
import { WebLinksAddon } from '@xterm/addon-web-links';
import { Unicode11Addon } from '@xterm/addon-unicode11';
import { listen, ssh, terminal } from '@/shared/lib/bridge';
import { openUrl } from '@/shared/lib/opener';
import { t } from '@/shared/i18n';
import { useAppStore } from '@/store';
import { attachOutput, dropOutput, outputEnded } from './outputRouter';
import { createFilePathLinkProvider } from './filePathLinks';
import { OutputMarkerManager } from './outputMarkers';
import { createOutputAcks } from './outputAcks';
import { OutputFeed } from './outputFeed';
import { bufferTail, screenText } from './bufferText';
import { notifyProcessFinished } from './notify';
import { lendStyleNonce } from './styleNonce';
import { terminalOptions } from './termOptions';
import { NEWLINE_INPUT, termKeyAction } from './termKeys';
import { parseOsc52 } from './osc52';
import { readClipboardText, writeClipboardText } from './clipboard';
import { createOrderedInput } from './orderedInput';
import { loadRenderer, type RendererKind } from './renderer';
import { driveCursorBlink } from './cursorBlink';
import { paceFrames } from './framePacer';
import { forgetStartFailure, isFailedTab, startFailureOf } from './startFailure';

// Each open tab's emulator lives here, not in its view: a view goes whenever another screen
// is shown (Home, settings, an error boundary's retry), and the screen and scrollback must
// outlive it. An emulator ends when its tab leaves the store.

const EXIT_LINE = '\r\n\x1b[90m[Process exited]\x1b[0m\r\n';
const MIRROR_DELAY_MS = 150;

export const isRemote = (id: string) => id.startsWith('ssh-term-');

// A local terminal's writes keep their order on the back end's serial command thread; a remote
// one's go through an ordered input of their own (see orderedInput).
function sendLocal(id: string, data: string) {
  terminal.write(id, data).catch(() => {});
}

function sendSize(id: string, cols: number, rows: number) {
  (isRemote(id) ? ssh.resize(id, cols, rows) : terminal.resize(id, cols, rows)).catch(() => {});
}

// A turn of the event loop without the timer clamp nested timeouts get. A message to the page's
// own window stays in the web process; a MessageChannel's goes through another process of the
// web view and back, about 0.3 ms a turn with nothing else to do, and more under a flood.
const TURN = 'moriv-terminal-turn';
const turnQueue: (() => void)[] = [];
window.addEventListener('message', (event) => {
  if (event.source !== window || event.data !== TURN) return;
  turnQueue.shift()?.();
});
function yieldTurn(fn: () => void) {
  turnQueue.push(fn);
  // To the page's own window: nothing secret, and an app scheme's origin may read "null".
  window.postMessage(TURN, '*');
}

export interface Emulator {
  readonly termId: string;
  readonly term: Terminal;
  readonly fit: FitAddon;
  /** The emulator's own element; a view lends it a place in the page. */
  readonly element: HTMLDivElement;
  /** What draws it now: WebGL where the web view offers it, else the DOM renderer. */
  readonly renderer: () => RendererKind;
  /** Whether its tab is on screen: output then goes in at once. */
  setShown(shown: boolean): void;
  /** Where a plain-text copy of the buffer's end is kept while shown, or null. */
  setMirror(mirror: HTMLPreElement | null): void;
  /** Tells the program the emulator's size, once per size: a resize with no change is none. */
  reportSize(): void;
  dispose(): void;
}

const emulators = new Map<string, Emulator>();

function openLink(event: MouseEvent, uri: string) {
  event.preventDefault();
  openUrl(uri).catch(() => {});
}

// The keys the emulator takes before xterm: false keeps xterm from reading them.
function takeKey(term: Terminal, event: KeyboardEvent): boolean {
  const action = termKeyAction(event);
  if (action === 'xterm') {
    // xterm reads a key at its keypress (a space, a character typed with AltGr) and leaves the
    // browser to put it into its input field too: every such key stayed in the field, and WebKit
    // kept an undo step for each, with the field's text, for as long as the page lived.
    if (event.type === 'keypress' && !term.options.screenReaderMode) event.preventDefault();
    return true;
  }
  if (event.type !== 'keydown') return false;
  event.preventDefault();
  if (action === 'newline') {
    term.input(NEWLINE_INPUT, true);
  } else if (action === 'copy') {
    if (term.hasSelection()) writeClipboardText(term.getSelection()).catch(() => {});
  } else {
    // paste() brackets the text when the program asked for bracketed pastes.
    readClipboardText()
      .then((text) => {
        if (text) term.paste(text);
      })
      .catch(() => {});
  }
  return false;
}

function createEmulator(termId: string, place: HTMLElement): Emulator {
  const element = document.createElement('div');
  element.className = 'h-full w-full';
  place.append(element);
  const { settings } = useAppStore.getState();
  const term = new Terminal(terminalOptions(settings));
  const fit = new FitAddon();
  term.loadAddon(fit);
  term.loadAddon(new WebLinksAddon(openLink));
  // The assistants lay out their screens with current width tables: an emoji is two cells.
  term.loadAddon(new Unicode11Addon());
  term.unicode.activeVersion = '11';
  const links = term.registerLinkProvider(createFilePathLinkProvider(term));
  const releaseNonce = lendStyleNonce(element);
  // Opened laid out, so its cell size is measured once and for all.
  term.open(element);
  const renderer = loadRenderer(term);
  element.dataset.renderer = renderer.kind;
  const rendererChange = renderer.onChange((kind) => (element.dataset.renderer = kind));
  // The rows as text for readers of the page that cannot read a canvas (the end-to-end tests).
  Object.defineProperty(element, 'readScreen', { value: () => screenText(term) });
  const later = (fn: () => void, ms: number) => {
    const timer = setTimeout(fn, ms);
    return () => clearTimeout(timer);
  };
  const now = () => performance.now();
  // A flood is drawn a few times a second; an echo or a redraw at the next frame.
  const pacer = paceFrames(term, { now, later });
  const cursor = driveCursorBlink(term, { later, now }, { byRenderer: () => renderer.kind === 'webgl', element });
  const blinkRedraw = renderer.onChange(() => cursor.redraw());
  const markers = new OutputMarkerManager(term);
  const acks = isRemote(termId) ? null : createOutputAcks(termId);
  // A tab whose program never started has nothing to send to: it shows why instead.
  const failed = isFailedTab(termId);
  const remoteInput = isRemote(termId) ? createOrderedInput((data) => ssh.write(termId, data)) : null;
  const input = term.onData((data) => {
    if (failed) return;
    if (remoteInput) remoteInput.write(data);
    else sendLocal(termId, data);
  });
  term.attachCustomKeyEventHandler((event) => takeKey(term, event));
  const osc52 = term.parser.registerOscHandler(52, (data) => {
    const request = parseOsc52(data);
    // A read is swallowed unanswered, so no other handler answers it either.
    if (request.kind === 'set') writeClipboardText(request.text).catch(() => {});
    return true;
  });

  let shown = false;
  let sentSize = '';
  let mirrorTarget: HTMLPreElement | null = null;
  // A plain-text copy of the buffer's end, for readers of the page that are no emulator. Only
  // the shown tab keeps it current (a tab copies it once as it is shown): a background flood
  // would otherwise rebuild it for nobody.
  let mirrorTimer: ReturnType<typeof setTimeout> | null = null;
  const mirror = () => {
    if (!shown || !mirrorTarget) return;
    mirrorTimer ??= setTimeout(() => {
      mirrorTimer = null;
      if (mirrorTarget) mirrorTarget.textContent = bufferTail(term.buffer.active);
    }, MIRROR_DELAY_MS);
  };

  const failure = startFailureOf(termId);
  if (failure) term.write(`${failure}\x1b[?25l`, mirror);

  let live = true;
  const feed = new OutputFeed(
    {
      write: (text, done, lines) => {
        // Told before the parse, so the refresh the parse asks for knows this piece is a flood's.
        pacer?.parsed(text.length, lines);
        term.write(text, () => {
          acks?.taken(text.length);
          mirror();
          done();
        });
      },
      started: (chunk) => markers.onOutput(chunk),
      yieldTurn,
      later,
      now,
    },
    shown,
  );
  const detachOutput = attachOutput(termId, (data) => {
    if (live) feed.push(data);
  });
  const subscriptions = [
    listen('pty-exit', ({ payload }) => {
      if (!live || payload.id !== termId) return;
      // After the rest of the output, which may still be on its way as bytes.
      void outputEnded(termId).then(() => {
        if (!live) return;
        // After whatever output still waits in the feed.
        feed.push(EXIT_LINE);
        const store = useAppStore.getState();
        store.markExited(termId);
        if (store.activeTab !== termId && document.visibilityState !== 'visible') {
          const label = store.tabs.find((tab) => tab.id === termId)?.label || t('terminal');
          notifyProcessFinished(`${t('processFinished')}: ${label}`);
        }
      });
    }),
  ];

  const emulator: Emulator = {
    termId,
    term,
    fit,
    element,
    renderer: () => renderer.kind,
    setShown(next) {
      shown = next;
      feed.setShown(next);
      if (next && mirrorTarget) mirrorTarget.textContent = bufferTail(term.buffer.active);
    },
    setMirror(next) {
      mirrorTarget = next;
    },
    reportSize() {
      const size = `${term.cols}x${term.rows}`;
      if (size === sentSize) return;
      sentSize = size;
      sendSize(termId, term.cols, term.rows);
    },
    dispose() {
      if (!live) return;
      live = false;
      if (emulators.get(termId) === emulator) emulators.delete(termId);
      detachOutput();
      feed.dispose();
      if (mirrorTimer) clearTimeout(mirrorTimer);
      for (const s of subscriptions) s.then((off) => off()).catch(() => {});
      acks?.dispose();
      markers.dispose();
      input.dispose();
      remoteInput?.dispose();
      osc52.dispose();
      blinkRedraw.dispose();
      cursor.dispose();
      pacer?.dispose();
      rendererChange.dispose();
      renderer.dispose();
      links.dispose();
      term.dispose();
      releaseNonce();
      element.remove();
    },
  };
  return emulator;
}

// A tab that leaves the store ends its emulator and its output, also a tab closed while no
// view showed it.
let tabs = useAppStore.getState().tabs;
useAppStore.subscribe((state) => {
  if (state.tabs === tabs) return;
  const gone = tabs.filter((tab) => !state.tabs.some((next) => next.id === tab.id));
  tabs = state.tabs;
  for (const tab of gone) {
    emulators.get(tab.id)?.dispose();
    dropOutput(tab.id);
    forgetStartFailure(tab.id);
  }
});

/** The tab's emulator, made on first use; its element is moved into `place`. */
export function emulatorFor(termId: string, place: HTMLElement): Emulator {
  let emulator = emulators.get(termId);
  if (!emulator) {
    emulator = createEmulator(termId, place);
    emulators.set(termId, emulator);
  } else if (emulator.element.parentElement !== place) {
    place.append(emulator.element);
  }
  return emulator;
}

/**
 * A view lets go of the emulator: it is kept, out of the page, while its tab is open; a tab
 * already gone ends it.
 */
export function releaseEmulator(emulator: Emulator): void {
  emulator.setShown(false);
  emulator.setMirror(null);
  if (!useAppStore.getState().tabs.some((tab) => tab.id === emulator.termId)) {
    emulator.dispose();
    return;
  }
  emulator.element.remove();
}

/** The ids of the emulators alive now. */
export function liveEmulators(): string[] {
  return [...emulators.keys()];
}
