import { useCallback, useEffect, useRef, useState } from 'react';
import { X } from 'lucide-react';
import { t } from '@/shared/i18n';
import { useHostEvent } from '@/shared/hooks/useHostEvent';
import { preview } from '@/shared/lib/bridge';
import type { InspectResult, PreviewBounds } from '@/shared/lib/types';
import { useAppStore } from '@/store';
import { VIEWPORT_SIZES } from '../lib/format';
import { PICKER_OFF, PICKER_ON, PICK_PREFIX } from '../lib/picker';
import { DevtoolsArea } from './DevtoolsArea';
import { PreviewEmptyState, ServerOutput, useServerOutput } from './PreviewEmptyState';
import { PreviewStoppedState } from './PreviewStoppedState';
import { PreviewToolbar } from './PreviewToolbar';

const OFF_SCREEN: PreviewBounds = { x: -9999, y: -9999, width: 0, height: 0 };
const DIALOG_SELECTOR = '[role="dialog"], [role="alertdialog"]';

function rectOf(el: HTMLElement): PreviewBounds {
  const r = el.getBoundingClientRect();
  return { x: r.x, y: r.y, width: r.width, height: r.height };
}

/** True while a dialog of the page is open: the native view would cover it. */
function useDialogOpen(): boolean {
  const [open, setOpen] = useState(() => !!document.querySelector(DIALOG_SELECTOR));
  useEffect(() => {
    const check = () => setOpen(!!document.querySelector(DIALOG_SELECTOR));
    const observer = new MutationObserver(check);
    observer.observe(document.body, { childList: true, subtree: true });
    return () => observer.disconnect();
  }, []);
  return open;
}

/** The panel's server ended while its page was shown: why, above the page it no longer serves. */
function ServerEndedBar() {
  const serverId = useAppStore((s) => s.serverId);
  const dismiss = useAppStore((s) => s.dismissServerEnded);
  const lines = useServerOutput(serverId);
  return (
    <div
      role="alert"
      data-testid="server-ended"
      className="flex shrink-0 flex-col items-center gap-1 border-b border-m-border py-2 text-[12px] text-m-text-tertiary"
    >
      <div className="flex items-center gap-2">
        <span className="text-amber-400">{t('previewServerEnded')}</span>
        <button
          type="button"
          data-testid="server-ended-dismiss"
          aria-label={t('close')}
          onClick={dismiss}
          className="rounded p-0.5 hover:bg-m-bg-hover"
        >
          <X size={12} />
        </button>
      </div>
      <ServerOutput lines={lines} />
    </div>
  );
}

/** The preview: its toolbar, the native web view laid over a placeholder, and the devtools under it. */
export function PreviewPanel() {
  const previewUrl = useAppStore((s) => s.previewUrl);
  const viewport = useAppStore((s) => s.viewport);
  const webviewReady = useAppStore((s) => s.webviewReady);
  const setWebviewReady = useAppStore((s) => s.setWebviewReady);
  const updateWebviewBounds = useAppStore((s) => s.updateWebviewBounds);
  const devtoolsOpen = useAppStore((s) => s.devtoolsOpen);
  const inspectMode = useAppStore((s) => s.inspectMode);
  const webviewStopped = useAppStore((s) => s.webviewStopped);
  // The learning screens cover the workspace; the view waits out of sight, its page running on.
  const away = useAppStore((s) => s.appMode !== 'developer');
  const serverEnded = useAppStore((s) => s.serverEnded);
  // The placeholder element as state too: it is replaced when the address goes and comes back
  // (a project switch), and the view must follow the new one.
  const placeholderRef = useRef<HTMLDivElement | null>(null);
  const [placeholder, setPlaceholder] = useState<HTMLDivElement | null>(null);
  const placeholderCallback = useCallback((el: HTMLDivElement | null) => {
    placeholderRef.current = el;
    setPlaceholder(el);
  }, []);
  const dialogOpen = useDialogOpen();

  // Navigate whenever a new address arrives. A view kept through a mode switch already shows it,
  // with the page's own state: it is only laid on the placeholder again.
  useEffect(() => {
    const el = placeholderRef.current;
    if (!previewUrl || !el) return;
    const s = useAppStore.getState();
    if (s.webviewReady && s.webviewUrl === previewUrl) return;
    let cancelled = false;
    preview.navigate(previewUrl, rectOf(el)).then(
      () => {
        if (!cancelled) useAppStore.getState().setWebviewReady(true, previewUrl);
      },
      (err: unknown) => console.error('[Preview] navigate:', err),
    );
    return () => {
      cancelled = true;
    };
  }, [previewUrl, setWebviewReady]);

  // Keep the native view over the placeholder; out of sight while a dialog is open.
  useEffect(() => {
    const el = placeholder;
    if (!webviewReady) return;
    // No placeholder (no address, or the page stopped): nothing of the view may stay in sight.
    if (dialogOpen || away || !el) {
      preview.resize(OFF_SCREEN).catch(() => {});
      return;
    }
    const report = () => updateWebviewBounds(rectOf(el));
    report();
    const observer = new ResizeObserver(report);
    observer.observe(el);
    window.addEventListener('scroll', report, true);
    window.addEventListener('resize', report);
    return () => {
      observer.disconnect();
      window.removeEventListener('scroll', report, true);
      window.removeEventListener('resize', report);
    };
  }, [webviewReady, dialogOpen, away, updateWebviewBounds, viewport, devtoolsOpen, placeholder]);

  // The web view goes with the panel, and again when it stops being ready. A switch to a learning
  // screen takes the panel too, but the learner comes back to the same page: the view is only
  // moved out of sight, so the page keeps its state and is not loaded again.
  const wasReady = useRef(false);
  useEffect(() => {
    if (wasReady.current && !webviewReady)
      preview.destroy().catch((err: unknown) => console.error('[Preview] cleanup:', err));
    wasReady.current = webviewReady;
  }, [webviewReady]);
  useEffect(
    () => () => {
      const s = useAppStore.getState();
      if (!s.webviewReady) return;
      if (s.appMode !== 'developer') {
        preview.resize(OFF_SCREEN).catch(() => {});
        return;
      }
      preview.destroy().catch((err: unknown) => console.error('[Preview] cleanup:', err));
      // Shown again, the panel loads the address anew in a new view.
      useAppStore.setState({ webviewUrl: null });
    },
    [],
  );

  // The page's web process ended: the panel says so until the page loads again.
  useHostEvent('preview://process-ended', ({ payload }) => {
    const reason = payload?.reason;
    useAppStore.getState().setWebviewStopped(reason === 'memory' || reason === 'ended' ? reason : 'crashed');
  });
  useHostEvent('preview://page-loaded', () => useAppStore.getState().setWebviewStopped(null));

  // Inspect mode: the next click in the page picks an element. A page that loads anew (a reload,
  // a link) has lost the picker and gets it again.
  useEffect(() => {
    if (!webviewReady) return;
    preview.executeJs(inspectMode ? PICKER_ON : PICKER_OFF).catch(() => {});
  }, [inspectMode, webviewReady]);
  const picking = inspectMode && webviewReady;
  useHostEvent(
    'preview://inspect-result',
    ({ payload }) => {
      const answer = payload as { requestId?: unknown; data?: InspectResult | null } | null;
      if (typeof answer?.requestId === 'string' && answer.requestId.startsWith(PICK_PREFIX) && answer.data)
        useAppStore.getState().setInspectResult(answer.data);
    },
    picking,
  );
  useHostEvent(
    'preview://page-loaded',
    () => {
      preview.executeJs(PICKER_ON).catch(() => {});
    },
    picking,
  );

  const size = VIEWPORT_SIZES[viewport];
  return (
    <div data-testid="preview-panel" className="flex h-full min-w-0 flex-col">
      <PreviewToolbar />
      {serverEnded && previewUrl && <ServerEndedBar />}
      <div className="flex min-h-0 flex-1 items-center justify-center overflow-hidden">
        {previewUrl && webviewStopped ? (
          <PreviewStoppedState reason={webviewStopped} />
        ) : previewUrl ? (
          <div
            ref={placeholderCallback}
            data-testid="preview-placeholder"
            className="bg-white"
            style={{
              width: size.width ?? '100%',
              height: '100%',
              maxHeight: size.maxHeight ?? undefined,
              maxWidth: '100%',
              borderRadius: size.radius,
              outline: size.width ? '1px solid rgba(128,128,128,0.25)' : undefined,
            }}
          />
        ) : (
          <PreviewEmptyState />
        )}
      </div>
      {devtoolsOpen && previewUrl && <DevtoolsArea />}
    </div>
  );
}
