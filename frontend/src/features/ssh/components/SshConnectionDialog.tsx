import { useEffect, useRef, useState, type ReactNode } from 'react';
import { toast } from 'sonner';
import { Button } from '@/components/ui/button';
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from '@/components/ui/dialog';
import { Input } from '@/components/ui/input';
import { t } from '@/shared/i18n';
import { ssh } from '@/shared/lib/bridge';
import type { SshAuthMethod, SshConnectionConfig } from '@/shared/lib/types';
import { cn } from '@/style/cn';
import { useAppStore } from '@/store';
import { messageOf } from '@/shared/lib/errors';
import { withPrompts } from '../lib/withPrompts';
import { SshKeyBrowser } from './SshKeyBrowser';
import { slicePrompts } from './usePrompts';

interface Fields {
  name: string;
  host: string;
  port: string;
  username: string;
  authMethod: SshAuthMethod;
  privateKeyPath: string;
}

const DEFAULT_KEY = '~/.ssh/id_ed25519';

function fieldsOf(config: SshConnectionConfig | null | undefined): Fields {
  if (!config)
    return { name: '', host: '', port: '22', username: 'root', authMethod: 'key', privateKeyPath: DEFAULT_KEY };
  return {
    name: config.name,
    host: config.host,
    port: String(config.port),
    username: config.username,
    authMethod: config.authMethod,
    privateKeyPath: config.privateKeyPath ?? DEFAULT_KEY,
  };
}

const METHODS: { value: SshAuthMethod; label: () => string }[] = [
  { value: 'key', label: () => t('sshAuthKey') },
  { value: 'password', label: () => t('sshAuthPassword') },
  { value: 'agent', label: () => t('sshAuthAgent') },
];

function Field({ label, htmlFor, children }: { label: string; htmlFor: string; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-1">
      <label htmlFor={htmlFor} className="text-[11px] text-m-text-secondary">
        {label}
      </label>
      {children}
    </div>
  );
}

/** The form that creates or edits a connection, tests it, saves it and connects. */
export function SshConnectionDialog({
  open,
  onClose,
  editConfig = null,
}: {
  open: boolean;
  onClose: () => void;
  editConfig?: SshConnectionConfig | null;
}) {
  const sshConnect = useAppStore((s) => s.sshConnect);
  const sshSaveConnection = useAppStore((s) => s.sshSaveConnection);
  const connecting = useAppStore((s) => s.sshConnecting);
  const [fields, setFields] = useState<Fields>(() => fieldsOf(editConfig));
  const [password, setPassword] = useState('');
  const [testing, setTesting] = useState(false);
  // One id per opening: pressing Connect again reaches the same connection, never a second one.
  const openingId = useRef<string | null>(null);
  if (open && !openingId.current) openingId.current = editConfig?.id ?? crypto.randomUUID();
  if (!open) openingId.current = null;

  useEffect(() => {
    setFields(fieldsOf(editConfig));
    setPassword('');
  }, [editConfig]);

  const set = (patch: Partial<Fields>) => setFields((f) => ({ ...f, ...patch }));

  const close = () => {
    setPassword('');
    onClose();
  };

  const config = (): SshConnectionConfig => {
    const port = Number.parseInt(fields.port, 10);
    return {
      id: openingId.current ?? editConfig?.id ?? crypto.randomUUID(),
      name: fields.name || `${fields.username}@${fields.host}`,
      host: fields.host,
      port: Number.isFinite(port) ? port : 0,
      username: fields.username,
      authMethod: fields.authMethod,
      ...(fields.authMethod === 'key' ? { privateKeyPath: fields.privateKeyPath } : {}),
    };
  };
  const typedPassword = () => (fields.authMethod === 'password' ? password : null);

  const test = async () => {
    const c = config();
    setTesting(true);
    try {
      const ok = await withPrompts(c, typedPassword(), (pw, fp) => ssh.testConnection(c, pw, fp), slicePrompts());
      if (ok === true) toast.success(t('sshTestSuccess'));
      else if (ok === false) toast.error(t('sshTestFailed'));
    } catch (err) {
      toast.error(t('sshTestFailed'), { description: messageOf(err) });
    } finally {
      setTesting(false);
    }
  };

  const save = async () => {
    try {
      await sshSaveConnection(config());
      toast.success(t('sshSave'));
      close();
    } catch (err) {
      toast.error(messageOf(err));
    }
  };

  const connect = async () => {
    const c = config();
    let conn;
    try {
      conn = await withPrompts(c, typedPassword(), (pw, fp) => sshConnect(c, pw, fp), slicePrompts());
    } catch (err) {
      toast.error(t('failedToConnect'), { description: messageOf(err) });
      return;
    }
    if (conn === null) return;
    try {
      await sshSaveConnection(c);
    } catch (err) {
      toast.error(t('sshConnectedNotSaved'), { description: messageOf(err) });
      return;
    }
    toast.success(t('sshConnected'));
    close();
  };

  const noHost = fields.host.trim() === '';
  // The fields live here, so the form is unmounted when closed and keeps its values for the next opening.
  if (!open) return null;
  return (
    <Dialog open onOpenChange={(next) => !next && close()}>
      <DialogContent
        data-testid="ssh-connection-dialog"
        className="border-m-border bg-m-bg-elevated text-m-text sm:max-w-md"
      >
        <DialogHeader>
          <DialogTitle>{editConfig ? t('sshEditConnection') : t('sshNewConnection')}</DialogTitle>
        </DialogHeader>
        {/* No native validation: a port of text would block Connect without a word. */}
        <form
          noValidate
          className="flex flex-col gap-3"
          onSubmit={(e) => {
            e.preventDefault();
            if (!noHost && !connecting) void connect();
          }}
        >
          <Field label={t('sshConnectionName')} htmlFor="ssh-name">
            <Input
              id="ssh-name"
              value={fields.name}
              placeholder="my-server"
              onChange={(e) => set({ name: e.target.value })}
            />
          </Field>
          <div className="flex gap-2">
            <div className="flex-1">
              <Field label={t('sshHost')} htmlFor="ssh-host">
                <Input
                  id="ssh-host"
                  value={fields.host}
                  placeholder="192.168.1.100"
                  onChange={(e) => set({ host: e.target.value })}
                />
              </Field>
            </div>
            <div className="w-24">
              <Field label={t('sshPort')} htmlFor="ssh-port">
                <Input
                  id="ssh-port"
                  type="number"
                  value={fields.port}
                  onChange={(e) => set({ port: e.target.value })}
                />
              </Field>
            </div>
          </div>
          <Field label={t('sshUsername')} htmlFor="ssh-user">
            <Input id="ssh-user" value={fields.username} onChange={(e) => set({ username: e.target.value })} />
          </Field>
          <div className="flex flex-col gap-1">
            <span className="text-[11px] text-m-text-secondary">{t('sshAuthMethod')}</span>
            <div className="flex gap-1.5" role="group" aria-label={t('sshAuthMethod')}>
              {METHODS.map((m) => (
                <button
                  key={m.value}
                  type="button"
                  aria-pressed={fields.authMethod === m.value}
                  onClick={() => set({ authMethod: m.value })}
                  className={cn(
                    'h-7 rounded-md border px-2.5 text-xs transition-colors',
                    fields.authMethod === m.value
                      ? 'border-m-accent/50 bg-m-accent/15 text-m-accent'
                      : 'border-m-border text-m-text-secondary hover:bg-m-bg-raised hover:text-m-text',
                  )}
                >
                  {m.label()}
                </button>
              ))}
            </div>
          </div>
          {fields.authMethod === 'key' && (
            <Field label={t('sshPrivateKeyPath')} htmlFor="ssh-key">
              <Input
                id="ssh-key"
                value={fields.privateKeyPath}
                placeholder={DEFAULT_KEY}
                onChange={(e) => set({ privateKeyPath: e.target.value })}
              />
              <SshKeyBrowser onSelect={(path) => set({ privateKeyPath: path })} />
            </Field>
          )}
          {fields.authMethod === 'password' && (
            <Field label={t('sshPassword')} htmlFor="ssh-password">
              <Input
                id="ssh-password"
                type="password"
                autoComplete="off"
                value={password}
                onChange={(e) => setPassword(e.target.value)}
              />
            </Field>
          )}
          <DialogFooter className="gap-2 sm:justify-between">
            <Button type="button" variant="outline" size="sm" disabled={noHost || testing} onClick={() => void test()}>
              {testing ? '...' : t('sshTestConnection')}
            </Button>
            <div className="flex gap-2">
              <Button type="button" variant="ghost" size="sm" onClick={close}>
                {t('sshCancel')}
              </Button>
              <Button type="button" variant="outline" size="sm" disabled={noHost} onClick={() => void save()}>
                {t('sshSave')}
              </Button>
              <Button type="submit" size="sm" disabled={noHost || connecting}>
                {connecting ? t('sshConnecting') : t('sshConnect')}
              </Button>
            </div>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
