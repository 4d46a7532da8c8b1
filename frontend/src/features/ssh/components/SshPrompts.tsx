import { useEffect, useRef, useState } from 'react';
import { ShieldAlertIcon } from 'lucide-react';
import { Button } from '@/components/ui/button';
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from '@/components/ui/dialog';
import { Input } from '@/components/ui/input';
import { t } from '@/shared/i18n';
import { useAppStore } from '@/store';

/** Asks for a password, or for a key's passphrase; the typed text lives only in its field. */
export function SshPasswordPrompt() {
  const prompt = useAppStore((s) => s.passwordPrompt);
  const resolve = useAppStore((s) => s.sshResolvePassword);
  const [value, setValue] = useState('');
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    setValue('');
  }, [prompt]);

  const answer = (text: string | null) => {
    setValue('');
    resolve(text);
  };

  const isKey = prompt?.authMethod === 'key';
  return (
    // Unmounted with its prompt: a closing animation's overlay must never outlive the answer.
    prompt && (
      <Dialog open onOpenChange={(open) => !open && answer(null)}>
        <DialogContent
          data-testid="ssh-password-prompt"
          showCloseButton={false}
          className="border-m-border bg-m-bg-elevated text-m-text sm:max-w-sm"
          onOpenAutoFocus={(e) => {
            e.preventDefault();
            field.current?.focus();
          }}
        >
          <DialogHeader>
            <DialogTitle>{isKey ? t('sshEnterPassphrase') : t('sshEnterPassword')}</DialogTitle>
            <DialogDescription className="font-mono text-[12px]">
              {prompt ? `${prompt.username}@${prompt.host}:${prompt.port}` : ''}
            </DialogDescription>
          </DialogHeader>
          <form
            className="flex flex-col gap-3"
            onSubmit={(e) => {
              e.preventDefault();
              answer(value);
            }}
          >
            <Input
              ref={field}
              type="password"
              autoComplete="off"
              aria-label={isKey ? t('sshPassphrase') : t('sshPassword')}
              placeholder={isKey ? t('sshPassphrase') : t('sshPassword')}
              value={value}
              onChange={(e) => setValue(e.target.value)}
            />
            <DialogFooter>
              <Button type="button" variant="ghost" size="sm" onClick={() => answer(null)}>
                {t('sshCancel')}
              </Button>
              <Button type="submit" size="sm">
                {t('sshConnect')}
              </Button>
            </DialogFooter>
          </form>
        </DialogContent>
      </Dialog>
    )
  );
}

/** Shows a server key that known_hosts does not hold; only "Trust" lets the connect go on. */
export function SshHostKeyPrompt() {
  const prompt = useAppStore((s) => s.hostKeyPrompt);
  const resolve = useAppStore((s) => s.sshResolveHostKey);
  return (
    prompt && (
      <Dialog open onOpenChange={(open) => !open && resolve(false)}>
        <DialogContent
          data-testid="ssh-host-key-prompt"
          showCloseButton={false}
          className="border-m-border bg-m-bg-elevated text-m-text sm:max-w-md"
        >
          <DialogHeader>
            <DialogTitle className="flex items-center gap-2">
              <ShieldAlertIcon className="size-4 text-amber-400" />
              {t('sshHostKeyTitle')}
            </DialogTitle>
            <DialogDescription>{t('sshHostKeyText')}</DialogDescription>
          </DialogHeader>
          {
            <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-[12px]">
              <dt className="text-m-text-tertiary">{t('sshHost')}</dt>
              <dd data-testid="ssh-host-key-host" className="font-mono">
                {prompt.host}
              </dd>
              <dt className="text-m-text-tertiary">{t('sshPort')}</dt>
              <dd data-testid="ssh-host-key-port" className="font-mono">
                {prompt.port}
              </dd>
              <dt className="text-m-text-tertiary">{t('sshFingerprint')}</dt>
              <dd data-testid="ssh-host-key-fingerprint" className="break-all font-mono">
                {prompt.fingerprint}
              </dd>
            </dl>
          }
          <DialogFooter>
            <Button type="button" variant="ghost" size="sm" onClick={() => resolve(false)}>
              {t('sshCancel')}
            </Button>
            <Button type="button" size="sm" onClick={() => resolve(true)}>
              {t('sshTrustAndConnect')}
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    )
  );
}

/** Both prompts, mounted once at the top of the layout. */
export function SshPrompts() {
  return (
    <>
      <SshHostKeyPrompt />
      <SshPasswordPrompt />
    </>
  );
}
