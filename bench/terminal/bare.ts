// The page's own terminal emulator with the tab's options, and nothing of the app around it:
// the baseline that is fed from a local buffer in the same window.
import { Terminal } from '@xterm/xterm';
import { FitAddon } from '@xterm/addon-fit';
import { terminalOptions } from '@/features/terminal/lib/termOptions';
import { loadRenderer } from '@/features/terminal/lib/renderer';

const HIGH = 1 << 20;
const CHUNK = 64 << 10;

export function bareTerminal(rect: { x: number; y: number; width: number; height: number }, font: { fontSize: number; fontFamily: string }) {
  const host = document.createElement('div');
  Object.assign(host.style, {
    position: 'fixed', left: `${rect.x}px`, top: `${rect.y}px`, width: `${rect.width}px`, height: `${rect.height}px`,
    zIndex: '9999', background: '#08080a',
  });
  document.body.appendChild(host);
  const term = new Terminal(terminalOptions(font));
  const fit = new FitAddon();
  term.loadAddon(fit);
  term.open(host);
  // Drawn as the tab's emulator is.
  loadRenderer(term);
  fit.fit();
  return {
    // Feeds `text` in 64 KiB writes, at most 1 MiB not yet taken (as the back end's window);
    // resolves with the milliseconds until the emulator has taken the last of it.
    feed(text: string): Promise<number> {
      return new Promise((resolve) => {
        const t0 = performance.now();
        let offset = 0;
        let outstanding = 0;
        const pump = () => {
          while (offset < text.length && outstanding < HIGH) {
            const chunk = text.slice(offset, offset + CHUNK);
            offset += chunk.length;
            outstanding += chunk.length;
            const last = offset >= text.length;
            term.write(chunk, () => {
              outstanding -= chunk.length;
              if (last) resolve(performance.now() - t0);
              else pump();
            });
          }
        };
        pump();
      });
    },
    dispose() {
      term.dispose();
      host.remove();
    },
  };
}
