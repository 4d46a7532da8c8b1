import { useEffect, useState } from 'react';
import { PlugIcon, PlusIcon, Trash2Icon, UnplugIcon } from 'lucide-react';
import { toast } from 'sonner';
import { t } from '@/shared/i18n';
import type { SavedSshConnection, SshAuthMethod, SshConnectionConfig } from '@/shared/lib/types';
import { cn } from '@/style/cn';
import { useAppStore } from '@/store';
import { messageOf } from '@/shared/lib/errors';
import { withPrompts } from '../lib/withPrompts';
import { SshConnectionDialog } from './SshConnectionDialog';
import { SshPortForwardPanel } from './SshPortForwardPanel';
import { SshRemoteFiles } from './SshRemoteFiles';
import { slicePrompts } from './usePrompts';

function configOf(saved: SavedSshConnection): SshConnectionConfig {
  return {
    id: saved.id,
    name: saved.name,
    host: saved.host,
    port: saved.port,
    username: saved.username,
    authMethod: saved.authMethod as SshAuthMethod,
    ...(saved.privateKeyPath !== undefined ? { privateKeyPath: saved.privateKeyPath } : {}),
  };
}

async function connectSaved(saved: SavedSshConnection) {
  const s = useAppStore.getState();
  const config = configOf(saved);
  let password: string | null = null;
  if (config.authMethod === 'password') {
    password = await s.sshPromptPassword(config);
    if (password === null) return;
  }
  try {
    const conn = await withPrompts(config, password, (pw, fp) => s.sshConnect(config, pw, fp), slicePrompts());
    if (conn === null) return;
    s.sshSetActive(saved.id);
    toast.success(t('sshConnected'));
  } catch (err) {
    toast.error(t('failedToConnect'), { description: messageOf(err) });
  }
}

async function disconnectSaved(id: string) {
  await useAppStore.getState().sshDisconnect(id);
  toast.success(t('sshDisconnected'));
}

function RowButton({
  label,
  onClick,
  className,
  children,
}: {
  label: string;
  onClick: () => void;
  className?: string;
  children: React.ReactNode;
}) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      onClick={(e) => {
        e.stopPropagation();
        onClick();
      }}
      className={cn('rounded p-1 text-m-text-tertiary hover:bg-m-bg-raised hover:text-m-text', className)}
    >
      {children}
    </button>
  );
}

/** The saved connections of the side panel's remote tab, with the port forwards below. */
export function SshConnectionList() {
  const saved = useAppStore((s) => s.savedConnections);
  const activeId = useAppStore((s) => s.activeConnectionId);
  const live = useAppStore((s) => s.activeConnections);
  const sshLoadSaved = useAppStore((s) => s.sshLoadSaved);
  const sshDeleteSaved = useAppStore((s) => s.sshDeleteSaved);
  const [dialogOpen, setDialogOpen] = useState(false);
  const activeLive = live.find((l) => l.id === activeId && l.status === 'connected');

  useEffect(() => {
    void sshLoadSaved();
  }, [sshLoadSaved]);

  const remove = async (id: string) => {
    try {
      await sshDeleteSaved(id);
    } catch (err) {
      toast.error(messageOf(err));
    }
  };

  return (
    <div data-testid="ssh-connection-list" className="flex min-h-0 flex-col">
      <div className="flex h-9 shrink-0 items-center justify-between px-3">
        <span className="text-[10px] font-semibold uppercase tracking-wider text-m-text-tertiary">
          {t('sshRemote')}
        </span>
        <RowButton label={t('sshNewConnection')} onClick={() => setDialogOpen(true)}>
          <PlusIcon className="size-3.5" />
        </RowButton>
      </div>
      {saved.length === 0 ? (
        <p className="px-3 py-2 text-[12px] text-m-text-tertiary">{t('sshNoConnections')}</p>
      ) : (
        <ul className="flex flex-col px-1.5 pb-2">
          {saved.map((c) => {
            const connected = live.some((l) => l.id === c.id && l.status === 'connected');
            return (
              <li
                key={c.id}
                data-testid="ssh-connection-row"
                data-connected={connected}
                aria-current={c.id === activeId ? 'true' : undefined}
                className={cn('group flex items-center gap-1 rounded px-2 py-1', c.id === activeId && 'bg-m-accent/10')}
              >
                <div className="min-w-0 flex-1">
                  <div className="truncate text-[12px] text-m-text">{c.name}</div>
                  <div className="truncate font-mono text-[10px] text-m-text-tertiary">
                    {c.username}@{c.host}:{c.port}
                  </div>
                </div>
                {connected ? (
                  <RowButton label={t('sshDisconnect')} onClick={() => void disconnectSaved(c.id)}>
                    <UnplugIcon className="size-3.5" />
                  </RowButton>
                ) : (
                  <RowButton label={t('sshConnect')} onClick={() => void connectSaved(c)}>
                    <PlugIcon className="size-3.5" />
                  </RowButton>
                )}
                <RowButton
                  label={t('sshDelete')}
                  onClick={() => void remove(c.id)}
                  className="opacity-0 group-hover:opacity-100 focus:opacity-100"
                >
                  <Trash2Icon className="size-3.5" />
                </RowButton>
              </li>
            );
          })}
        </ul>
      )}
      {activeId !== null && <SshPortForwardPanel />}
      {activeLive && (
        <SshRemoteFiles key={activeLive.id} connectionId={activeLive.id} root={activeLive.remoteHome || '/'} />
      )}
      <SshConnectionDialog open={dialogOpen} onClose={() => setDialogOpen(false)} />
    </div>
  );
}
