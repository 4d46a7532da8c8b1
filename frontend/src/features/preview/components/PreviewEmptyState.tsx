import { useState } from 'react';
import { Globe, Loader2, Play } from 'lucide-react';
import { t } from '@/shared/i18n';
import { useAppStore } from '@/store';

/** Splits a typed command line into program and arguments. */
export function serverConfigFor(commandLine: string, cwd: string | null) {
  const [command, ...args] = commandLine.trim().split(/\s+/);
  return { name: 'dev', command, args, ...(cwd ? { cwd } : {}) };
}

/** No address yet: the server is starting, or a way to start it. */
export function PreviewEmptyState() {
  const status = useAppStore((s) => s.serverStatus);
  const projectPath = useAppStore((s) => s.projectPath);
  const startServer = useAppStore((s) => s.startServer);
  const [command, setCommand] = useState('npm run dev');
  if (status === 'starting') {
    return (
      <div className="flex flex-col items-center gap-2 text-[12px] text-m-text-tertiary" data-testid="preview-starting">
        <Loader2 size={18} className="animate-spin" />
        {t('waitingForServer')}
      </div>
    );
  }
  return (
    <div className="flex flex-col items-center gap-2 text-[12px] text-m-text-tertiary" data-testid="preview-empty">
      <Globe size={28} className="text-m-text-dim" />
      <div>{t('previewServerNotRunning')}</div>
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
