import { ChevronRightIcon, FolderIcon, FolderOpenIcon, PlusIcon } from 'lucide-react';
import type { ReactNode } from 'react';
import { AssistantToolRow } from '@/shared/components/AssistantToolRow';
import { MorivIcon } from '@/shared/components/MorivIcon';
import { t } from '@/shared/i18n';
import { APP_VERSION } from '@/shared/lib/constants';
import { useAppStore } from '@/store';

/** The path without its last "/"-separated part, keeping the "/". */
export function parentOf(path: string): string {
  return path.slice(0, path.lastIndexOf('/') + 1);
}

function Block({ index, children }: { index: number; children: ReactNode }) {
  return <div className={`anim-${index + 1} w-full`}>{children}</div>;
}

function ActionButton({
  icon,
  title,
  subtitle,
  onClick,
  disabled,
  trailing,
}: {
  icon: ReactNode;
  title: string;
  subtitle: string;
  onClick?: () => void;
  disabled?: boolean;
  trailing: ReactNode;
}) {
  return (
    <button
      type="button"
      onClick={onClick}
      disabled={disabled}
      className="group flex w-full items-center gap-3 rounded-lg px-3 py-2.5 text-left transition-colors enabled:hover:bg-white/[0.04] disabled:opacity-45"
    >
      <span className="flex size-8 shrink-0 items-center justify-center rounded-md bg-white/[0.05] text-m-accent [&_svg]:size-4">
        {icon}
      </span>
      <span className="flex min-w-0 flex-1 flex-col">
        <span className="text-[13px] font-medium text-m-text">{title}</span>
        <span className="text-[11px] text-m-text-tertiary">{subtitle}</span>
      </span>
      {trailing}
    </button>
  );
}

/** The start screen while no project is open. */
export function EmptyState({
  onOpenFolder,
  onOpenProject,
}: {
  onOpenFolder: () => void;
  onOpenProject: (path: string) => void;
}) {
  const recentProjects = useAppStore((s) => s.recentProjects);
  const cliTools = useAppStore((s) => s.cliTools);
  const installed = cliTools.filter((tool) => tool.installed);
  const missing = cliTools.filter((tool) => !tool.installed);

  return (
    <div data-testid="start-screen" className="flex h-full w-full items-center justify-center overflow-auto">
      <div className="flex w-full max-w-[320px] flex-col items-center gap-10 py-10">
        <Block index={0}>
          <div className="flex justify-center">
            <MorivIcon size={56} className="animate-float" />
          </div>
        </Block>
        <Block index={1}>
          <div className="flex flex-col gap-1">
            <ActionButton
              icon={<FolderOpenIcon />}
              title={t('openProject')}
              subtitle={t('selectFolder')}
              onClick={onOpenFolder}
              trailing={<ChevronRightIcon className="size-4 text-m-text-tertiary" />}
            />
            <ActionButton
              icon={<PlusIcon />}
              title={t('newProject')}
              subtitle={t('createFromScratch')}
              disabled
              trailing={
                <span className="rounded bg-white/[0.06] px-1.5 py-0.5 text-[9px] font-semibold uppercase tracking-wide text-m-text-tertiary">
                  {t('comingSoon')}
                </span>
              }
            />
          </div>
        </Block>
        {recentProjects.length > 0 && (
          <Block index={2}>
            <div className="flex flex-col gap-1">
              <div className="px-3 text-[10px] font-semibold uppercase tracking-wider text-m-text-tertiary">
                {t('recent')}
              </div>
              {recentProjects.map((project) => (
                <button
                  key={project.path}
                  type="button"
                  onClick={() => onOpenProject(project.path)}
                  className="group flex w-full items-center gap-2 rounded-md px-3 py-1.5 text-left hover:bg-white/[0.04]"
                >
                  <FolderIcon className="size-3.5 shrink-0 text-m-text-tertiary" />
                  <span className="min-w-0 flex-1 truncate text-[12px] text-m-text-secondary">{project.name}</span>
                  <span className="max-w-[140px] truncate text-[10px] text-m-text-dim opacity-0 group-hover:opacity-100">
                    {parentOf(project.path)}
                  </span>
                </button>
              ))}
            </div>
          </Block>
        )}
        <Block index={3}>
          <div className="flex flex-col gap-1.5">
            <div className="px-3 text-[10px] font-semibold uppercase tracking-wider text-m-text-tertiary">
              {t('aiTools')}
            </div>
            {cliTools.length === 0 && <div className="px-3 text-[11px] text-m-text-dim">{t('searchingTools')}</div>}
            <ul className="flex flex-col gap-1.5">
              {[...installed, ...missing].map((tool) => (
                <AssistantToolRow
                  key={tool.bin}
                  tool={tool}
                  offerInstall={false}
                  className="px-3 text-[12px] text-m-text-secondary"
                />
              ))}
            </ul>
          </div>
        </Block>
        <Block index={4}>
          <div className="text-center text-[10px] text-m-text-dim">v{APP_VERSION}</div>
        </Block>
      </div>
    </div>
  );
}
