import { useEffect, useState } from 'react';
import { PlusIcon, XIcon } from 'lucide-react';
import { toast } from 'sonner';
import { Button } from '@/components/ui/button';
import { Input } from '@/components/ui/input';
import { t } from '@/shared/i18n';
import { useAppStore } from '@/store';
import { messageOf } from '@/shared/lib/errors';

function portOf(text: string): number {
  const n = Number.parseInt(text, 10);
  return Number.isFinite(n) ? n : 0;
}

/** Starts, lists and stops the port forwards; shown while a connection is active. */
export function SshPortForwardPanel() {
  const activeId = useAppStore((s) => s.activeConnectionId);
  const forwards = useAppStore((s) => s.activeForwards);
  const sshRefreshForwards = useAppStore((s) => s.sshRefreshForwards);
  const [local, setLocal] = useState('3000');
  const [remote, setRemote] = useState('3000');
  const [adding, setAdding] = useState(false);

  useEffect(() => {
    void sshRefreshForwards();
  }, [sshRefreshForwards]);

  if (activeId === null) return null;

  const start = async () => {
    const l = portOf(local);
    const r = portOf(remote);
    try {
      await useAppStore.getState().sshStartForward(activeId, l, r);
      toast.success(`Port ${l} → ${r}`);
      setAdding(false);
    } catch (err) {
      toast.error(messageOf(err));
    }
  };

  return (
    <section data-testid="ssh-port-forwards" className="flex flex-col border-t border-m-border">
      <div className="flex h-9 items-center justify-between px-3">
        <span className="text-[10px] font-semibold uppercase tracking-wider text-m-text-tertiary">
          {t('sshPortForward')}
        </span>
        <button
          type="button"
          aria-label={t('sshStartForward')}
          title={t('sshStartForward')}
          aria-expanded={adding}
          onClick={() => setAdding((a) => !a)}
          className="rounded p-1 text-m-text-tertiary hover:bg-m-bg-raised hover:text-m-text"
        >
          <PlusIcon className="size-3.5" />
        </button>
      </div>
      {adding && (
        <div className="flex items-center gap-1 px-3 pb-2">
          <Input
            type="number"
            aria-label={t('sshLocalPort')}
            placeholder={t('sshLocalPort')}
            value={local}
            onChange={(e) => setLocal(e.target.value)}
            className="h-7 px-1.5 text-[11px]"
          />
          <span className="text-m-text-tertiary">→</span>
          <Input
            type="number"
            aria-label={t('sshRemotePort')}
            placeholder={t('sshRemotePort')}
            value={remote}
            onChange={(e) => setRemote(e.target.value)}
            className="h-7 px-1.5 text-[11px]"
          />
          <Button size="sm" className="h-7 px-2 text-[11px]" onClick={() => void start()}>
            {t('sshStart')}
          </Button>
        </div>
      )}
      {forwards.length === 0 ? (
        <p className="px-3 pb-2 text-[12px] text-m-text-tertiary">{t('sshNoForwards')}</p>
      ) : (
        <ul className="flex flex-col px-1.5 pb-2">
          {forwards.map((f) => (
            <li
              key={f.id}
              data-testid="ssh-forward-row"
              className="flex items-center gap-1 rounded px-2 py-0.5 font-mono text-[11px] text-m-text-secondary"
            >
              <span className="flex-1 truncate">
                :{f.localPort} → {f.remoteHost}:{f.remotePort}
              </span>
              <button
                type="button"
                aria-label={t('sshStopForward')}
                title={t('sshStopForward')}
                onClick={() =>
                  void useAppStore
                    .getState()
                    .sshStopForward(f.id)
                    .catch(() => {})
                }
                className="rounded p-0.5 text-m-text-tertiary hover:bg-m-bg-raised hover:text-m-text"
              >
                <XIcon className="size-3" />
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
