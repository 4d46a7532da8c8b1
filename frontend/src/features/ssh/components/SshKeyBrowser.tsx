import { useEffect, useState } from 'react';
import { KeyRoundIcon } from 'lucide-react';
import { t } from '@/shared/i18n';
import { ssh } from '@/shared/lib/bridge';
import { shortKeyPath } from '../lib/keyFiles';

// The back end picks the keys and answers their paths; no key text ever reaches the page.
async function findKeys(): Promise<string[]> {
  return ((await ssh.listKeyFiles()) ?? []).map((k) => k.path);
}

/** The private keys of the user's .ssh folder; a click puts one into the key-path field. */
export function SshKeyBrowser({ onSelect }: { onSelect: (path: string) => void }) {
  const [keys, setKeys] = useState<string[]>([]);
  const [loading, setLoading] = useState(true);

  useEffect(() => {
    let live = true;
    findKeys()
      .catch(() => [])
      .then((found) => {
        if (!live) return;
        setKeys(found);
        setLoading(false);
      });
    return () => {
      live = false;
    };
  }, []);

  if (loading || keys.length === 0) return null;
  return (
    <div data-testid="ssh-key-browser" className="flex flex-col gap-1">
      <span className="text-[11px] text-m-text-tertiary">{t('sshDetectedKeys')}:</span>
      {keys.map((path) => (
        <button
          key={path}
          type="button"
          onClick={() => onSelect(path)}
          className="flex items-center gap-1.5 rounded px-1.5 py-0.5 text-left font-mono text-[11px] text-m-text-secondary hover:bg-m-bg-raised hover:text-m-text"
        >
          <KeyRoundIcon className="size-3 shrink-0" />
          <span className="truncate">{shortKeyPath(path)}</span>
        </button>
      ))}
    </div>
  );
}
