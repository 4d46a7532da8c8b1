import type { ComponentType } from 'react';
import {
  BarChart3Icon,
  ClipboardListIcon,
  FolderOpenIcon,
  GitBranchIcon,
  MonitorSmartphoneIcon,
  SettingsIcon,
} from 'lucide-react';
import { Tooltip, TooltipContent, TooltipTrigger } from '@/components/ui/tooltip';
import { Loader } from '@/shared/components/Loader';
import { SlotBox } from '@/shared/components/SlotBox';
import { trackEvent } from '@/shared/lib/analytics';
import { t } from '@/shared/i18n';
import type { TranslationKey } from '@/shared/i18n';
import { cn } from '@/style/cn';
import { useAppStore } from '@/store';
import type { SidebarTab } from '../store/sidePanelSlice';
import { ProjectOverview } from './ProjectOverview';
import { ActivityPanelBody, GitPanelBody, RemotePanelBody } from './sidePanelBodies';
import { FileTree } from './FileTree';

function FileTreeBody() {
  const fileTree = useAppStore((s) => s.fileTree);
  const listed = useAppStore((s) => s.fileTreeListed);
  // An empty folder says so: a spinner left turning keeps the page drawing all day.
  if (listed && fileTree.length === 0) {
    return (
      <div data-testid="file-list" className="px-3 py-2 text-[11px] text-m-text-tertiary">
        {t('emptyFolder')}
      </div>
    );
  }
  if (fileTree.length === 0) {
    return (
      <div data-testid="file-list" className="flex items-center gap-2 px-3 py-2 text-[11px] text-m-text-tertiary">
        <Loader size="sm" />
        {t('loading')}
      </div>
    );
  }
  return <FileTree root={fileTree} />;
}

interface SidePanelTab {
  icon: ComponentType<{ className?: string }>;
  /** The bar button's name, and the panel's header unless `headedByProject`. */
  label: TranslationKey;
  /** The header names the open project instead. */
  headedByProject?: boolean;
  Body: ComponentType;
}

// Every tab of the side panel, in the bar's order; a tab missing here fails the type check.
const TABS: Record<SidebarTab, SidePanelTab> = {
  files: { icon: FolderOpenIcon, label: 'files', headedByProject: true, Body: FileTreeBody },
  git: { icon: GitBranchIcon, label: 'gitSourceControl', Body: GitPanelBody },
  project: { icon: BarChart3Icon, label: 'projectInfo', Body: ProjectOverview },
  activity: { icon: ClipboardListIcon, label: 'activityLog', Body: ActivityPanelBody },
  ssh: { icon: MonitorSmartphoneIcon, label: 'sshRemote', Body: RemotePanelBody },
};
const TAB_LIST = Object.entries(TABS) as [SidebarTab, SidePanelTab][];

function BarButton({
  label,
  active,
  onClick,
  children,
}: {
  label: string;
  active: boolean;
  onClick: () => void;
  children: React.ReactNode;
}) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <button
          type="button"
          aria-label={label}
          aria-pressed={active}
          data-testid="activity-button"
          onClick={onClick}
          className={cn(
            'relative flex size-10 items-center justify-center',
            active ? 'text-m-text' : 'text-m-text-tertiary hover:text-m-text-secondary',
          )}
        >
          {active && <span className="absolute inset-y-2 left-0 w-0.5 bg-m-accent" />}
          {children}
        </button>
      </TooltipTrigger>
      <TooltipContent side="left">{label}</TooltipContent>
    </Tooltip>
  );
}

/**
 * The side panel and, at the window's right edge, the bar of its tabs.
 * `panelFolded`: the workspace has no room for the open panel just now; it is drawn closed
 * (its tab stays chosen and mounted) until there is.
 */
export function ActivityBar({ panelFolded = false, onUnfold }: { panelFolded?: boolean; onUnfold?: () => void } = {}) {
  const projectName = useAppStore((s) => s.projectName);
  const sidebarOpen = useAppStore((s) => s.sidebarOpen) && !panelFolded;
  const sidebarTab = useAppStore((s) => s.sidebarTab);
  const { Body } = TABS[sidebarTab];

  const choose = (tab: SidebarTab) => {
    const store = useAppStore.getState();
    if (panelFolded && store.sidebarOpen) {
      // Asked for while folded: shown again on this tab, something older giving way.
      store.setSidebarTab(tab);
      onUnfold?.();
      return;
    }
    if (store.sidebarOpen && store.sidebarTab === tab) {
      store.setSidebarOpen(false);
      return;
    }
    store.setSidebarTab(tab);
    store.setSidebarOpen(true);
    if (tab === 'git') trackEvent('feature_used', { feature: 'git_panel' });
  };

  return (
    <div data-testid="explorer" className="flex h-full shrink-0">
      <aside
        data-testid="side-panel"
        data-open={sidebarOpen}
        aria-hidden={!sidebarOpen}
        // Closed, it is drawn at no width: its rows must not take the keyboard unseen.
        inert={!sidebarOpen}
        className={cn(
          'flex h-full flex-col overflow-hidden border-l border-m-border transition-[width,opacity] duration-200 ease-out motion-reduce:transition-none',
          sidebarOpen ? 'w-[13rem] opacity-100' : 'w-0 border-l-0 opacity-0',
        )}
      >
        <div className="flex h-10 w-[13rem] shrink-0 items-center px-3 text-[10px] font-semibold uppercase tracking-wider text-m-text-secondary">
          <span className="truncate" data-testid="side-panel-header">
            {TABS[sidebarTab].headedByProject ? projectName : t(TABS[sidebarTab].label)}
          </span>
        </div>
        <div className="relative min-h-0 w-[13rem] flex-1">
          {/* Sized by the panel, not by its rows: a key in the commit message lays out this box alone. */}
          <SlotBox>
            <Body />
          </SlotBox>
        </div>
      </aside>
      <nav aria-label={t('files')} className="flex h-full w-10 shrink-0 flex-col border-l border-m-border">
        {TAB_LIST.map(([tab, { icon: Icon, label }]) => (
          <BarButton key={tab} label={t(label)} active={sidebarOpen && sidebarTab === tab} onClick={() => choose(tab)}>
            <Icon className="size-[18px]" />
          </BarButton>
        ))}
        <div className="flex-1" />
        <BarButton label={t('settings')} active={false} onClick={() => useAppStore.getState().setSettingsOpen(true)}>
          <SettingsIcon className="size-[18px]" />
        </BarButton>
      </nav>
    </div>
  );
}
