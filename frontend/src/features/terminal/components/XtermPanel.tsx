import { useEffect, useRef } from 'react';
import '@xterm/xterm/css/xterm.css';
import { ssh, terminal } from '@/shared/lib/bridge';
import { cn } from '@/lib/utils';
import { useAppStore } from '@/store';
import { emulatorFor, isRemote, releaseEmulator, type Emulator } from '../lib/emulators';

function sendSize(id: string, cols: number, rows: number) {
  (isRemote(id) ? ssh.resize(id, cols, rows) : terminal.resize(id, cols, rows)).catch(() => {});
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
    const frame = requestAnimationFrame(() => {
      try {
        emulator.fit.fit();
      } catch {
        // not laid out yet
      }
    });
    return () => {
      cancelAnimationFrame(frame);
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

  // Fit and report the size only while shown.
  useEffect(() => {
    const place = placeRef.current;
    if (!isActive || !place) return;
    const fitAndSend = () => {
      const emulator = emulatorRef.current;
      if (!emulator || !activeRef.current) return;
      try {
        emulator.fit.fit();
      } catch {
        return;
      }
      sendSize(termId, emulator.term.cols, emulator.term.rows);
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

  // Font changes apply in place (also those made while no view showed the emulator); the size
  // reaches the back end with the next fit while shown.
  useEffect(() => {
    const emulator = emulatorRef.current;
    if (!emulator) return;
    const { term, fit } = emulator;
    if (term.options.fontSize === fontSize && term.options.fontFamily === fontFamily) return;
    term.options.fontSize = fontSize;
    term.options.fontFamily = fontFamily;
    try {
      fit.fit();
    } catch {
      // ignored
    }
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
