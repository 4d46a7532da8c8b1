import { CheckIcon, ExternalLinkIcon } from 'lucide-react';
import { t } from '@/shared/i18n';
import { CLI_COLORS, CLI_INSTALL_URLS } from '@/shared/lib/constants';
import { openUrl } from '@/shared/lib/opener';
import type { CliTool } from '@/shared/lib/types';
import { cn } from '@/style/cn';

// The mark of an assistant whose maker has no colour of its own.
const NO_MAKER_COLOUR = '#5a5854';

const own = (table: Record<string, string>, key: string) => (Object.hasOwn(table, key) ? table[key] : undefined);

/**
 * One detected assistant in a list: its maker's mark (ticked once installed), its name, and its
 * version or, when missing, a link to its install page. `offerInstall` false leaves the link out.
 */
export function AssistantToolRow({
  tool,
  className,
  testId,
  offerInstall = true,
}: {
  tool: CliTool;
  className?: string;
  testId?: string;
  offerInstall?: boolean;
}) {
  const installUrl = offerInstall && !tool.installed ? own(CLI_INSTALL_URLS, tool.bin) : undefined;
  return (
    <li data-testid={testId} data-installed={tool.installed} className={cn('flex items-center gap-2', className)}>
      <span
        aria-hidden
        className={cn('flex size-4 shrink-0 items-center justify-center rounded-full', !tool.installed && 'opacity-25')}
        // The colour comes from data; React sets it on the element, which the page policy allows.
        style={{ backgroundColor: own(CLI_COLORS, tool.provider) ?? NO_MAKER_COLOUR }}
      >
        {tool.installed && <CheckIcon className="size-2.5 text-white" strokeWidth={3} />}
      </span>
      <span className={tool.installed ? 'text-m-text' : 'text-m-text-dim'}>{tool.name}</span>
      {tool.installed && <span className="ml-auto font-mono text-[11px] text-m-text-tertiary">{tool.version}</span>}
      {installUrl && (
        <button
          type="button"
          onClick={() => {
            openUrl(installUrl).catch((err: unknown) => console.error('[Assistants] open install page:', err));
          }}
          className="ml-auto inline-flex items-center gap-1 rounded-md px-1.5 py-0.5 text-[11px] text-m-accent hover:bg-m-accent/10"
        >
          {t('onboardingCliInstall')}
          <ExternalLinkIcon className="size-3" />
        </button>
      )}
    </li>
  );
}
