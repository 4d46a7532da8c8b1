import { useEffect, useRef } from 'react';
import '@xterm/xterm/css/xterm.css';
import { cn } from '@/style/cn';
import { useAppStore } from '@/store';
import { emulatorFor, releaseEmulator, type Emulator } from '../lib/emulators';

// Below this a place is still being laid out (a screen coming back, a panel opening): a fit there
// would squeeze the screen and scrollback into a few columns, and the program with them.
const MIN_PLACE_PX = 48;

/** Fits a shown emulator to its place and tells the program its size when it changed. */
function fitShown(emulator: Emulator, place: HTMLElement): void {
  if (!place.isConnected || place.clientWidth < MIN_PLACE_PX || place.clientHeight < MIN_PLACE_PX) return;
  try {
    const dims = emulator.fit.proposeDimensions();
    if (!dims || !(dims.cols > 1) || !(dims.rows > 1)) return;
    if (dims.cols !== emulator.term.cols || dims.rows !== emulator.term.rows)
      emulator.term.resize(dims.cols, dims.rows);
  } catch {
    return;
  }
  emulator.reportSize();
}

export interface XtermPanelProps {
  termId: string;
  isActive: boolean;
}

/** The view of one tab's emulator; the emulator itself outlives it while the tab is open. */
export function XtermPanel({ termId, isActive }: XtermPanelProps) {
  const placeRef = useRef<HTMLDivElement>(null);
  const mirrorRef = useRef<HTMLPreElement>(null);
  const emulatorRef = useRef<Emulator | null>(null);
  const activeRef = useRef(isActive);
  activeRef.current = isActive;
  const fontSize = useAppStore((s) => s.settings.fontSize);
  const fontFamily = useAppStore((s) => s.settings.fontFamily);
  const focusAsked = useAppStore((s) => (s.terminalFocus?.id === termId ? s.terminalFocus.seq : 0));

  useEffect(() => {
    const place = placeRef.current;
    if (!place) return;
    const emulator = emulatorFor(termId, place);
    emulatorRef.current = emulator;
    emulator.setMirror(mirrorRef.current);
    return () => {
      emulatorRef.current = null;
      releaseEmulator(emulator);
    };
  }, [termId]);

  // Output held back while hidden is shown at once. A hidden emulator leaves the layout, which
  // pauses its renderer: a background flood would otherwise rebuild rows nobody sees every frame.
  // It was opened laid out (the mount effect runs first), so its cell size is already measured.
  useEffect(() => {
    const emulator = emulatorRef.current;
    if (!emulator) return;
    // A hidden emulator keeps the keyboard unless told: keys typed after another tab came up
    // would go to this one's program.
    if (!isActive && emulator.element.contains(document.activeElement)) emulator.term.blur();
    emulator.element.style.display = isActive ? '' : 'none';
    emulator.setShown(isActive);
  }, [isActive, termId]);

  // A tab the user opened or picked takes the keyboard once shown, after the frame in which a
  // closing menu hands the focus back to its button.
  useEffect(() => {
    if (!focusAsked || !isActive) return;
    const frame = requestAnimationFrame(() => emulatorRef.current?.term.focus());
    return () => cancelAnimationFrame(frame);
  }, [focusAsked, isActive]);

  // Fit and report the size only while shown: a parked or hidden emulator keeps the size its
  // program knows, and is refitted once it is shown again.
  useEffect(() => {
    const place = placeRef.current;
    if (!isActive || !place) return;
    const fitAndSend = () => {
      const emulator = emulatorRef.current;
      if (emulator && activeRef.current) fitShown(emulator, place);
    };
    let frame = requestAnimationFrame(fitAndSend);
    const observer = new ResizeObserver(() => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(fitAndSend);
    });
    observer.observe(place);
    return () => {
      cancelAnimationFrame(frame);
      observer.disconnect();
    };
  }, [isActive, termId]);

  // Font changes apply in place (also those made while no view showed the emulator); a hidden
  // one is refitted as it is shown.
  useEffect(() => {
    const emulator = emulatorRef.current;
    if (!emulator) return;
    const { term } = emulator;
    if (term.options.fontSize === fontSize && term.options.fontFamily === fontFamily) return;
    term.options.fontSize = fontSize;
    term.options.fontFamily = fontFamily;
    const place = placeRef.current;
    if (activeRef.current && place) fitShown(emulator, place);
  }, [fontSize, fontFamily, termId]);

  return (
    <div
      data-testid="xterm-panel"
      data-term-id={termId}
      aria-hidden={!isActive}
      className={cn(
        'absolute inset-0 transition-opacity duration-150',
        isActive ? 'visible opacity-100' : 'invisible opacity-0',
      )}
    >
      {/* The container's rules clear the emulator stylesheet's black viewport, so the panel's
          colour shows through; the emulator sits in its content box, which is what fit measures. */}
      <div className="xterm-container h-full w-full">
        <div ref={placeRef} className="h-full w-full" />
      </div>
      <pre ref={mirrorRef} hidden data-testid={isActive ? 'terminal-output' : 'terminal-output-hidden'} />
    </div>
  );
}
