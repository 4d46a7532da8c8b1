import { useEffect, useRef } from 'react';
import { Terminal } from '@xterm/xterm';
import { FitAddon } from '@xterm/addon-fit';
import { WebLinksAddon } from '@xterm/addon-web-links';
import '@xterm/xterm/css/xterm.css';
import { listen, ssh, terminal } from '@/shared/lib/bridge';
import { attachOutput } from '../lib/outputRouter';
import { t } from '@/shared/i18n';
import { cn } from '@/lib/utils';
import { useAppStore } from '@/store';
import { createFilePathLinkProvider } from '../lib/filePathLinks';
import { OutputMarkerManager } from '../lib/outputMarkers';
import { createOutputAcks } from '../lib/outputAcks';
import { OutputFeed } from '../lib/outputFeed';
import { bufferTail } from '../lib/bufferText';
import { notifyProcessFinished } from '../lib/notify';
import { lendStyleNonce } from '../lib/styleNonce';
import { terminalOptions } from '../lib/termOptions';

const EXIT_LINE = '\r\n\x1b[90m[Process exited]\x1b[0m\r\n';
const MIRROR_DELAY_MS = 150;

const isRemote = (id: string) => id.startsWith('ssh-term-');

function send(id: string, data: string) {
  (isRemote(id) ? ssh.write(id, data) : terminal.write(id, data)).catch(() => {});
}

function sendSize(id: string, cols: number, rows: number) {
  (isRemote(id) ? ssh.resize(id, cols, rows) : terminal.resize(id, cols, rows)).catch(() => {});
}

export interface XtermPanelProps {
  termId: string;
  isActive: boolean;
}

// A turn of the event loop without the timer clamp nested timeouts get.
const turns = new MessageChannel();
const turnQueue: (() => void)[] = [];
turns.port1.onmessage = () => turnQueue.shift()?.();
function yieldTurn(fn: () => void) {
  turnQueue.push(fn);
  turns.port2.postMessage(null);
}

/** One terminal emulator bound to one back-end terminal. */
export function XtermPanel({ termId, isActive }: XtermPanelProps) {
  const hostRef = useRef<HTMLDivElement>(null);
  const mirrorRef = useRef<HTMLPreElement>(null);
  const termRef = useRef<Terminal | null>(null);
  const fitRef = useRef<FitAddon | null>(null);
  const activeRef = useRef(isActive);
  activeRef.current = isActive;
  const feedRef = useRef<OutputFeed | null>(null);
  const fontSize = useAppStore((s) => s.settings.fontSize);
  const fontFamily = useAppStore((s) => s.settings.fontFamily);

  useEffect(() => {
    const host = hostRef.current;
    if (!host) return;
    const { settings } = useAppStore.getState();
    const term = new Terminal(terminalOptions(settings));
    const fit = new FitAddon();
    term.loadAddon(fit);
    term.loadAddon(new WebLinksAddon());
    const links = term.registerLinkProvider(createFilePathLinkProvider(term));
    const releaseNonce = lendStyleNonce(host);
    term.open(host);
    termRef.current = term;
    fitRef.current = fit;
    const frame = requestAnimationFrame(() => {
      try {
        fit.fit();
      } catch {
        // not laid out yet
      }
    });
    const markers = new OutputMarkerManager(term);
    const acks = isRemote(termId) ? null : createOutputAcks(termId);
    const input = term.onData((data) => send(termId, data));

    // A plain-text copy of the buffer's end, for readers of the page that are no emulator. Only
    // the shown tab keeps it current (a tab copies it once as it is shown): a background flood
    // would otherwise rebuild it for nobody.
    let mirrorTimer: ReturnType<typeof setTimeout> | null = null;
    const mirror = () => {
      if (!activeRef.current) return;
      mirrorTimer ??= setTimeout(() => {
        mirrorTimer = null;
        if (mirrorRef.current) mirrorRef.current.textContent = bufferTail(term.buffer.active);
      }, MIRROR_DELAY_MS);
    };

    let live = true;
    const feed = new OutputFeed(
      {
        write: (text, done) =>
          term.write(text, () => {
            acks?.taken(text.length);
            mirror();
            done();
          }),
        started: (chunk) => markers.onOutput(chunk),
        yieldTurn,
        later: (fn, ms) => {
          const timer = setTimeout(fn, ms);
          return () => clearTimeout(timer);
        },
      },
      activeRef.current,
    );
    feedRef.current = feed;
    const detachOutput = attachOutput(termId, (data) => {
      if (!live) return;
      feed.push(data);
    });
    const subscriptions = [
      listen<{ id: string }>('pty-exit', ({ payload }) => {
        if (!live || payload.id !== termId) return;
        // After whatever output still waits in the feed.
        feed.push(EXIT_LINE);
        const store = useAppStore.getState();
        store.markExited(termId);
        if (store.activeTab !== termId && document.visibilityState !== 'visible') {
          const label = store.tabs.find((tab) => tab.id === termId)?.label || t('terminal');
          notifyProcessFinished(`${t('processFinished')}: ${label}`);
        }
      }),
    ];

    return () => {
      live = false;
      detachOutput();
      feed.dispose();
      feedRef.current = null;
      cancelAnimationFrame(frame);
      if (mirrorTimer) clearTimeout(mirrorTimer);
      for (const s of subscriptions) s.then((off) => off()).catch(() => {});
      acks?.dispose();
      markers.dispose();
      input.dispose();
      links.dispose();
      term.dispose();
      releaseNonce();
      termRef.current = null;
      fitRef.current = null;
    };
  }, [termId]);

  // Output held back while hidden is shown at once. A hidden emulator leaves the layout, which
  // pauses its renderer: a background flood would otherwise rebuild rows nobody sees every frame.
  // It was opened laid out (the mount effect runs first), so its cell size is already measured.
  useEffect(() => {
    const host = hostRef.current;
    if (host) host.style.display = isActive ? '' : 'none';
    feedRef.current?.setShown(isActive);
  }, [isActive]);

  // Fit and report the size only while shown.
  useEffect(() => {
    const host = hostRef.current;
    if (!isActive || !host) return;
    const fitAndSend = () => {
      const term = termRef.current;
      const fit = fitRef.current;
      if (!term || !fit || !activeRef.current) return;
      try {
        fit.fit();
      } catch {
        return;
      }
      sendSize(termId, term.cols, term.rows);
    };
    let frame = requestAnimationFrame(fitAndSend);
    const observer = new ResizeObserver(() => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(fitAndSend);
    });
    observer.observe(host);
    if (mirrorRef.current && termRef.current) mirrorRef.current.textContent = bufferTail(termRef.current.buffer.active);
    return () => {
      cancelAnimationFrame(frame);
      observer.disconnect();
    };
  }, [isActive, termId]);

  // Font changes apply in place; the size reaches the back end with the next fit while shown.
  useEffect(() => {
    const term = termRef.current;
    if (!term) return;
    if (term.options.fontSize === fontSize && term.options.fontFamily === fontFamily) return;
    term.options.fontSize = fontSize;
    term.options.fontFamily = fontFamily;
    try {
      fitRef.current?.fit();
    } catch {
      // ignored
    }
  }, [fontSize, fontFamily]);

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
        <div ref={hostRef} className="h-full w-full" />
      </div>
      <pre ref={mirrorRef} hidden data-testid={isActive ? 'terminal-output' : 'terminal-output-hidden'} />
    </div>
  );
}
