import { CableIcon } from 'lucide-react';
import { cn } from '@/style/cn';
import { useAppStore } from '@/store';
import { useConnectionEvents } from './useConnectionEvents';

/**
 * The active connection's name, green while connected; nothing without one. It is always in the
 * title bar, so it also hears of sessions that end: a connection made without any prompt would
 * otherwise stay green after its server went.
 */
export function SshStatusBadge() {
  useConnectionEvents();
  const conn = useAppStore((s) => s.activeConnections.find((c) => c.id === s.activeConnectionId));
  if (!conn) return null;
  const connected = conn.status === 'connected';
  return (
    <span
      data-testid="ssh-status-badge"
      data-status={conn.status}
      title={`${conn.config.username}@${conn.config.host}`}
      className={cn(
        'flex h-6 items-center gap-1 rounded-md border px-1.5 text-[11px]',
        connected
          ? 'border-emerald-500/40 bg-emerald-500/10 text-emerald-400'
          : 'border-red-500/40 bg-red-500/10 text-red-400',
      )}
    >
      <CableIcon className="size-3 shrink-0" />
      <span className="max-w-[120px] truncate">{conn.config.name || conn.config.host}</span>
    </span>
  );
}
