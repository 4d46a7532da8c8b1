import { useEffect, useState } from 'react';
import { getAppVersion } from '@/shared/lib/app';
import { isDesktopHost } from '@/shared/lib/bridge';
import { useAppStore } from '@/store';

/** The title bar's version mark: the offered version as a button, else "Workspace v<running>". */
export function UpdateBadge({ onClick }: { onClick: () => void }) {
  const update = useAppStore((s) => s.updateAvailable);
  const [version, setVersion] = useState<string | null>(null);

  useEffect(() => {
    if (!isDesktopHost) return;
    let live = true;
    getAppVersion()
      .then((v) => live && setVersion(v))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, []);

  if (update)
    return (
      <button
        type="button"
        data-testid="update-badge"
        onClick={onClick}
        className="flex items-center gap-1.5 rounded-full bg-m-accent/15 px-2 py-0.5 text-[11px] font-medium text-m-accent hover:bg-m-accent/25"
      >
        <span className="size-1.5 animate-pulse rounded-full bg-m-accent" />v{update.version}
      </button>
    );
  if (!isDesktopHost || version === null) return null;
  return (
    <span data-testid="version-mark" className="text-[11px]">
      <span className="text-m-accent">Workspace</span>
      <span className="text-m-text-dim"> v{version}</span>
    </span>
  );
}
