import { useEffect, useRef, useState } from 'react';
import { CircleAlertIcon, CircleCheckIcon, LoaderCircleIcon, SendIcon } from 'lucide-react';
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from '@/components/ui/dialog';
import { t } from '@/shared/i18n';
import { trackEvent } from '@/shared/lib/analytics';
import { system } from '@/shared/lib/bridge';
import { FEEDBACK_URL } from '@/shared/lib/constants';
import { cn } from '@/style/cn';
import { useAppStore } from '@/store';
import {
  FEEDBACK_TYPES,
  feedbackBody,
  MAX_DESCRIPTION,
  MAX_TITLE,
  sendFeedback,
  type FeedbackType,
} from '../lib/feedback';

type SubmitState = 'idle' | 'loading' | 'success' | 'error';

/** A closed dialog forgets its form this long after closing, once the fade-out is over. */
const RESET_DELAY_MS = 200;

const fieldClass =
  'w-full rounded-md border border-m-border bg-m-bg-surface px-3 py-2 text-[13px] text-m-text outline-none placeholder:text-m-text-dim focus:border-m-accent';
const labelClass = 'mb-1.5 block text-[12px] text-m-text-secondary';

/** The end of the app's log; none without a back end, and the report goes without it. */
async function readLog(): Promise<string | undefined> {
  try {
    return (await system.readLogTail()) || undefined;
  } catch (err) {
    console.warn('[Feedback] no log to attach', err);
    return undefined;
  }
}

/**
 * Sends a bug report, an improvement or an idea to the maker's service, straight
 * from the page. `serviceUrl` is the build's setting; tests point it at a loopback fake.
 */
export function BugReportDialog({
  serviceUrl = FEEDBACK_URL,
  timeoutMs,
}: { serviceUrl?: string; timeoutMs?: number } = {}) {
  const open = useAppStore((s) => s.bugReportOpen);
  const setOpen = useAppStore((s) => s.setBugReportOpen);
  const [type, setType] = useState<FeedbackType>('bug');
  const [title, setTitle] = useState('');
  const [description, setDescription] = useState('');
  const [state, setState] = useState<SubmitState>('idle');
  // Off until the learner ticks it: the log names their folders and projects.
  const [attachLog, setAttachLog] = useState(false);
  // The state as the next submit sees it, before React draws: a double click sends once.
  const busy = useRef(false);
  const resetTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const reset = () => {
    setType('bug');
    setTitle('');
    setDescription('');
    setState('idle');
    setAttachLog(false);
  };

  useEffect(
    () => () => {
      if (resetTimer.current) clearTimeout(resetTimer.current);
    },
    [],
  );

  const close = () => {
    setOpen(false);
    if (resetTimer.current) clearTimeout(resetTimer.current);
    resetTimer.current = setTimeout(reset, RESET_DELAY_MS);
  };

  const submit = async () => {
    if (busy.current || !title || !description) return;
    busy.current = true;
    setState('loading');
    try {
      if (!serviceUrl) throw new Error('no feedback service in this build');
      const log = attachLog ? await readLog() : undefined;
      await sendFeedback(serviceUrl, feedbackBody(type, title, description, navigator.platform, log), timeoutMs);
      setState('success');
      trackEvent('bug_report_submitted', { type });
    } catch (err) {
      console.error('[Feedback]', err);
      setState('error');
    } finally {
      busy.current = false;
    }
  };

  const current = FEEDBACK_TYPES.find((d) => d.type === type) ?? FEEDBACK_TYPES[0];
  const loading = state === 'loading';

  return (
    <Dialog open={open} onOpenChange={(next) => (next ? setOpen(true) : close())}>
      <DialogContent data-testid="bug-report" className="max-w-[420px] gap-5 sm:max-w-[420px]">
        <DialogHeader>
          <DialogTitle>{t('bugReportTitle')}</DialogTitle>
          <DialogDescription>{t('bugReportDesc')}</DialogDescription>
        </DialogHeader>
        {state === 'success' ? (
          <div data-testid="bug-success" className="flex flex-col items-center gap-3 py-4 text-center">
            <CircleCheckIcon className="size-10 text-m-accent" />
            <p className="text-[13px] text-m-text">{t('bugSuccess')}</p>
            <button
              type="button"
              className="rounded-md bg-m-accent px-4 py-1.5 text-[13px] font-medium text-m-bg-surface"
              onClick={() => {
                if (resetTimer.current) clearTimeout(resetTimer.current);
                reset();
                setOpen(false);
              }}
            >
              {t('bugSuccessDone')}
            </button>
          </div>
        ) : (
          <form
            data-testid="bug-form"
            className="flex flex-col gap-4"
            onSubmit={(e) => {
              e.preventDefault();
              void submit();
            }}
          >
            {/* Said before anything is written; the alert below takes its place after a try. */}
            {!serviceUrl && state !== 'error' && (
              <div
                data-testid="bug-not-configured"
                role="status"
                className="flex items-center gap-2 rounded-md bg-amber-500/10 px-3 py-2 text-[12px] text-amber-300"
              >
                <CircleAlertIcon className="size-4 shrink-0" />
                {t('bugNotConfiguredNotice')}
              </div>
            )}
            <div>
              <span className={cn(labelClass, 'text-[10px] uppercase tracking-wider')}>{t('bugTypeLabel')}</span>
              <div role="radiogroup" aria-label={t('bugTypeLabel')} className="grid grid-cols-3 gap-2">
                {FEEDBACK_TYPES.map((d) => (
                  <button
                    key={d.type}
                    type="button"
                    role="radio"
                    aria-checked={d.type === type}
                    onClick={() => setType(d.type)}
                    className={cn(
                      'flex flex-col items-center gap-1 rounded-md border px-2 py-2 text-[12px]',
                      d.type === type
                        ? 'border-m-accent bg-m-accent/10 text-m-text'
                        : 'border-m-border text-m-text-secondary',
                    )}
                  >
                    <span aria-hidden>{d.mark}</span>
                    {t(d.label)}
                  </button>
                ))}
              </div>
            </div>
            <label>
              <span className={labelClass}>{t('bugTitleLabel')}</span>
              <input
                data-testid="bug-title"
                className={fieldClass}
                required
                maxLength={MAX_TITLE}
                value={title}
                placeholder={t(current.titleHint)}
                onChange={(e) => setTitle(e.target.value)}
              />
            </label>
            <label>
              <span className={labelClass}>{t('bugDescLabel')}</span>
              <textarea
                data-testid="bug-description"
                className={cn(fieldClass, 'resize-none')}
                rows={4}
                required
                maxLength={MAX_DESCRIPTION}
                value={description}
                placeholder={t(current.descHint)}
                onChange={(e) => setDescription(e.target.value)}
              />
            </label>
            <label className="flex items-start gap-2 text-[12px] text-m-text-secondary">
              <input
                type="checkbox"
                data-testid="bug-attach-log"
                className="mt-0.5 size-3.5 shrink-0 accent-m-accent"
                checked={attachLog}
                onChange={(e) => setAttachLog(e.target.checked)}
              />
              <span>
                {t('bugAttachLog')}
                <span className="block text-[11px] text-m-text-dim">{t('bugAttachLogHint')}</span>
              </span>
            </label>
            {state === 'error' && (
              <div
                data-testid="bug-error"
                role="alert"
                className="flex items-center gap-2 rounded-md bg-red-500/10 px-3 py-2 text-[12px] text-red-400"
              >
                <CircleAlertIcon className="size-4 shrink-0" />
                {t(serviceUrl ? 'bugError' : 'bugNotConfigured')}
              </div>
            )}
            <button
              type="submit"
              data-testid="bug-submit"
              disabled={loading}
              className="flex h-9 w-full items-center justify-center gap-2 rounded-md bg-m-accent text-[13px] font-medium text-m-bg-surface disabled:opacity-60"
            >
              {loading ? <LoaderCircleIcon className="moriv-spinner size-4" /> : <SendIcon className="size-4" />}
              {t(loading ? 'bugSubmitting' : 'bugSubmit')}
            </button>
          </form>
        )}
      </DialogContent>
    </Dialog>
  );
}
