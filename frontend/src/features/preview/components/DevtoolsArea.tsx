import { t } from '@/shared/i18n';
import { useAppStore } from '@/store';
import { ConsolePanel } from './ConsolePanel';
import { InspectOverlay } from './InspectOverlay';
import { NetworkPanel } from './NetworkPanel';

/** The console, network and inspect tabs under the page. */
export function DevtoolsArea() {
  const tab = useAppStore((s) => s.devtoolsTab);
  const setTab = useAppStore((s) => s.setDevtoolsTab);
  const errors = useAppStore((s) => s.consoleLogs.filter((e) => e.level === 'error').length);
  const requests = useAppStore((s) => s.networkEntries.length);
  const inspectMode = useAppStore((s) => s.inspectMode);
  const tabClass = (name: string) =>
    `h-7 px-2 text-[11px] ${tab === name ? 'border-b border-m-accent text-m-text' : 'text-m-text-tertiary'}`;
  return (
    <div data-testid="devtools" className="shrink-0 border-t border-m-border">
      <div className="flex items-center border-b border-m-border px-1">
        <button
          type="button"
          data-testid="tab-console"
          className={tabClass('console')}
          onClick={() => setTab('console')}
        >
          {t('console')}
          {errors > 0 && <span className="ml-1 text-red-400">{errors}</span>}
        </button>
        <button
          type="button"
          data-testid="tab-network"
          className={tabClass('network')}
          onClick={() => setTab('network')}
        >
          {t('network')}
          {requests > 0 && <span className="ml-1">{requests}</span>}
        </button>
        <button
          type="button"
          data-testid="tab-inspect"
          className={`${tabClass('inspect')} ${inspectMode ? 'text-m-accent' : ''}`}
          onClick={() => setTab('inspect')}
        >
          {t('inspectMode')}
        </button>
      </div>
      {tab === 'console' && <ConsolePanel />}
      {tab === 'network' && <NetworkPanel />}
      {tab === 'inspect' && <InspectOverlay />}
    </div>
  );
}
