import { useEffect, useRef, useState } from 'react';
import { Globe, Loader2, Play } from 'lucide-react';
import { t } from '@/shared/i18n';
import { useHostEvent } from '@/shared/hooks/useHostEvent';
import { preview } from '@/shared/lib/bridge';
import type { ServerLogEntry } from '@/shared/lib/types';
import { useAppStore } from '@/store';
import { splitCommandLine } from '../lib/commandLine';

/** How many of the server's last lines the panel shows. */
export const SHOWN_SERVER_LINES = 12;

/** Splits a typed command line into program and arguments. */
export function serverConfigFor(commandLine: string, cwd: string | null) {
  const [command = '', ...args] = splitCommandLine(commandLine);
  return { name: 'dev', command, args, ...(cwd ? { cwd } : {}) };
}

/** The last lines the server printed, read again (at most every 100 ms) while it prints more. */
export function useServerOutput(id: string | null): ServerLogEntry[] {
  const [lines, setLines] = useState<ServerLogEntry[]>([]);
  // The shown server's next read, set while it is shown.
  const readAgain = useRef<(() => void) | null>(null);
  useEffect(() => {
    setLines([]);
    if (!id) return;
    let alive = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const load = () =>
      preview.serverLogs(id).then(
        (all) => {
          if (alive) setLines(all.slice(-SHOWN_SERVER_LINES));
        },
        (err: unknown) => console.error('[Preview] server logs:', err),
      );
    void load();
    readAgain.current = () => {
      if (timer !== undefined) return;
      timer = setTimeout(() => {
        timer = undefined;
        void load();
      }, 100);
    };
    return () => {
      alive = false;
      clearTimeout(timer);
      readAgain.current = null;
    };
  }, [id]);
  useHostEvent(
    'preview://server-log',
    ({ payload }) => {
      if (payload.id === id) readAgain.current?.();
    },
    id !== null,
  );
  return lines;
}

/** What the server said, so a server that waits or ended tells why. */
export function ServerOutput({ lines }: { lines: ServerLogEntry[] }) {
  if (lines.length === 0) return null;
  return (
    <div className="mt-2 flex w-full max-w-[560px] flex-col gap-1 px-3">
      <div className="text-[11px] text-m-text-dim">{t('previewServerOutput')}</div>
      <div
        role="log"
        data-testid="server-output"
        className="max-h-48 overflow-auto rounded border border-m-border bg-m-bg-hover px-2 py-1 font-mono text-[11px] leading-4"
      >
        {lines.map((line, i) => (
          <div
            key={i}
            data-testid="server-output-line"
            data-level={line.level}
            className={`whitespace-pre-wrap break-all ${
              line.level === 'error' ? 'text-red-400' : line.level === 'warn' ? 'text-amber-400' : 'text-m-text'
            }`}
          >
            {line.message || ' '}
          </div>
        ))}
      </div>
    </div>
  );
}

/** No address yet: the server is starting, or a way to start it. */
export function PreviewEmptyState() {
  const status = useAppStore((s) => s.serverStatus);
  const serverId = useAppStore((s) => s.serverId);
  const projectPath = useAppStore((s) => s.projectPath);
  const startServer = useAppStore((s) => s.startServer);
  const [command, setCommand] = useState('npm run dev');
  const output = useServerOutput(serverId);
  if (status === 'starting') {
    return (
      <div
        className="flex w-full flex-col items-center gap-2 text-[12px] text-m-text-tertiary"
        data-testid="preview-starting"
      >
        <Loader2 size={18} className="animate-spin" />
        {t('waitingForServer')}
        <ServerOutput lines={output} />
      </div>
    );
  }
  return (
    <div
      className="flex w-full flex-col items-center gap-2 text-[12px] text-m-text-tertiary"
      data-testid="preview-empty"
    >
      <Globe size={28} className="text-m-text-dim" />
      <div>{t('previewServerNotRunning')}</div>
      <ServerOutput lines={output} />
      <div>
        {t('previewRun')} <code className="rounded bg-m-bg-hover px-1 font-mono">npm run dev</code>{' '}
        {t('previewInTerminal')}
      </div>
      <form
        className="mt-2 flex items-center gap-1"
        onSubmit={(e) => {
          e.preventDefault();
          if (command.trim()) void startServer(serverConfigFor(command, projectPath));
        }}
      >
        <input
          data-testid="server-command"
          aria-label={t('previewServerCommand')}
          value={command}
          onChange={(e) => setCommand(e.target.value)}
          className="h-6 w-44 rounded border border-m-border bg-transparent px-2 font-mono text-[11px] text-m-text"
        />
        <button
          type="submit"
          data-testid="start-server"
          className="flex h-6 items-center gap-1 rounded bg-m-accent px-2 text-[11px] text-white"
        >
          <Play size={11} /> {t('previewStartServer')}
        </button>
      </form>
    </div>
  );
}
