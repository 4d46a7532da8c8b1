import { useCallback, useEffect, useRef, useState } from 'react';
import { AlertTriangle, Camera, Code2, Crosshair, Globe, Loader2, Monitor, Moon, Play, RotateCw, Smartphone, Square, Sun, Tablet, X } from 'lucide-react';
import { toast } from 'sonner';
import { t } from '@/shared/i18n';
import { listen, preview } from '@/shared/lib/bridge';
import type { InspectResult, PreviewBounds, Viewport } from '@/shared/lib/types';
import { useAppStore } from '@/store';
import type { WebviewStopReason } from '../store/previewSlice';
import { VIEWPORT_SIZES, badgeText, normalizeAddress } from '../lib/format';
import { PICKER_OFF, PICKER_ON, PICK_PREFIX } from '../lib/picker';
import { copyImageToClipboard } from '../lib/clipboard';
import { ConsolePanel } from './ConsolePanel';
import { InspectOverlay } from './InspectOverlay';
import { NetworkPanel } from './NetworkPanel';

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

function IconButton(props: {
  label: string;
  title?: string;
  active?: boolean;
  onClick: () => void;
  children: React.ReactNode;
  testId?: string;
}) {
  return (
    <button
      type="button"
      aria-label={props.label}
      title={props.title ?? props.label}
      data-testid={props.testId}
      aria-pressed={props.active}
      onClick={props.onClick}
      className={`relative flex size-6 shrink-0 items-center justify-center rounded ${
        props.active ? 'bg-m-bg-hover text-m-accent' : 'text-m-text-tertiary hover:text-m-text'
      }`}
    >
      {props.children}
    </button>
  );
}

const VIEWPORTS: { value: Viewport; label: string; icon: typeof Monitor }[] = [
  { value: 'desktop', label: 'desktop', icon: Monitor },
  { value: 'tablet', label: 'tablet', icon: Tablet },
  { value: 'mobile', label: 'mobile', icon: Smartphone },
];

/** Splits a typed command line into program and arguments. */
export function serverConfigFor(commandLine: string, cwd: string | null) {
  const [command, ...args] = commandLine.trim().split(/\s+/);
  return { name: 'dev', command, args, ...(cwd ? { cwd } : {}) };
}

function EmptyState() {
  const status = useAppStore((s) => s.serverStatus);
  const projectPath = useAppStore((s) => s.projectPath);
  const startServer = useAppStore((s) => s.startServer);
  const [command, setCommand] = useState('npm run dev');
  if (status === 'starting') {
    return (
      <div className="flex flex-col items-center gap-2 text-[12px] text-m-text-tertiary" data-testid="preview-starting">
        <Loader2 size={18} className="animate-spin" />
        {t('waitingForServer')}
      </div>
    );
  }
  return (
    <div className="flex flex-col items-center gap-2 text-[12px] text-m-text-tertiary" data-testid="preview-empty">
      <Globe size={28} className="text-m-text-dim" />
      <div>{t('previewServerNotRunning')}</div>
      <div>
        {t('previewRun')} <code className="rounded bg-m-bg-hover px-1 font-mono">npm run dev</code> {t('previewInTerminal')}
      </div>
      <form
        className="mt-2 flex items-center gap-1"
        onSubmit={(e) => {
          e.preventDefault();
          if (command.trim()) void startServer(serverConfigFor(command, projectPath));
        }}
      >
        <input
          data-testid="server-command"
          aria-label={t('previewServerCommand')}
          value={command}
          onChange={(e) => setCommand(e.target.value)}
          className="h-6 w-44 rounded border border-m-border bg-transparent px-2 font-mono text-[11px] text-m-text"
        />
        <button
          type="submit"
          data-testid="start-server"
          className="flex h-6 items-center gap-1 rounded bg-m-accent px-2 text-[11px] text-white"
        >
          <Play size={11} /> {t('previewStartServer')}
        </button>
      </form>
    </div>
  );
}

const STOP_REASONS: Record<WebviewStopReason, string> = {
  crashed: 'previewProcessCrashed',
  memory: 'previewProcessOutOfMemory',
  ended: 'previewProcessStopped',
};

/** The page's web process is gone: the reason, and a way to load the page again. */
function StoppedState({ reason }: { reason: WebviewStopReason }) {
  // The view is laid on the panel first: a page loaded into the hidden view would not be drawn.
  const reload = () => {
    useAppStore.getState().setWebviewStopped(null);
    return preview.reload().catch((err: unknown) => console.error('[Preview] reload:', err));
  };
  return (
    <div role="alert" data-testid="preview-stopped" className="flex flex-col items-center gap-2 text-[12px] text-m-text-tertiary">
      <AlertTriangle size={24} className="text-amber-400" />
      <div data-testid="preview-stopped-reason">
        {t('previewPageStopped')}: {t(STOP_REASONS[reason] ?? 'previewProcessCrashed')}
      </div>
      <button
        type="button"
        data-testid="preview-stopped-reload"
        onClick={() => void reload()}
        className="flex h-6 items-center gap-1 rounded bg-m-accent px-2 text-[11px] text-white"
      >
        <RotateCw size={11} /> {t('previewReloadPage')}
      </button>
    </div>
  );
}

function DevtoolsArea() {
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
        <button type="button" data-testid="tab-console" className={tabClass('console')} onClick={() => setTab('console')}>
          {t('console')}
          {errors > 0 && <span className="ml-1 text-red-400">{errors}</span>}
        </button>
        <button type="button" data-testid="tab-network" className={tabClass('network')} onClick={() => setTab('network')}>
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

function AddressField() {
  const previewUrl = useAppStore((s) => s.previewUrl);
  const setPreviewUrl = useAppStore((s) => s.setPreviewUrl);
  const [text, setText] = useState(previewUrl ?? '');
  const [invalid, setInvalid] = useState(false);
  useEffect(() => {
    setText(previewUrl ?? '');
    setInvalid(false);
  }, [previewUrl]);
  return (
    <form
      className="min-w-0 flex-1"
      onSubmit={(e) => {
        e.preventDefault();
        const url = normalizeAddress(text);
        setInvalid(url === null);
        if (url) setPreviewUrl(url);
      }}
    >
      <input
        data-testid="preview-address"
        aria-label={t('previewAddress')}
        aria-invalid={invalid}
        title={invalid ? t('previewInvalidAddress') : undefined}
        value={text}
        placeholder={t('waitingForServer')}
        onChange={(e) => setText(e.target.value)}
        className={`h-6 w-full rounded border bg-m-bg-hover px-2 font-mono text-[11px] text-m-text ${
          invalid ? 'border-red-400' : 'border-transparent'
        }`}
      />
    </form>
  );
}

export function ActivePanel() {
  const previewUrl = useAppStore((s) => s.previewUrl);
  const viewport = useAppStore((s) => s.viewport);
  const setViewport = useAppStore((s) => s.setViewport);
  const colorScheme = useAppStore((s) => s.colorScheme);
  const setColorScheme = useAppStore((s) => s.setColorScheme);
  const webviewReady = useAppStore((s) => s.webviewReady);
  const setWebviewReady = useAppStore((s) => s.setWebviewReady);
  const updateWebviewBounds = useAppStore((s) => s.updateWebviewBounds);
  const serverStatus = useAppStore((s) => s.serverStatus);
  const serverId = useAppStore((s) => s.serverId);
  const stopServer = useAppStore((s) => s.stopServer);
  const devtoolsOpen = useAppStore((s) => s.devtoolsOpen);
  const toggleDevtools = useAppStore((s) => s.toggleDevtools);
  const inspectMode = useAppStore((s) => s.inspectMode);
  const errors = useAppStore((s) => s.consoleLogs.filter((e) => e.level === 'error').length);
  const destroyWebview = useAppStore((s) => s.destroyWebview);
  const takeScreenshot = useAppStore((s) => s.takeScreenshot);
  const webviewStopped = useAppStore((s) => s.webviewStopped);
  // The placeholder element as state too: it is replaced when the address goes and comes back
  // (a project switch), and the view must follow the new one.
  const placeholderRef = useRef<HTMLDivElement | null>(null);
  const [placeholder, setPlaceholder] = useState<HTMLDivElement | null>(null);
  const placeholderCallback = useCallback((el: HTMLDivElement | null) => {
    placeholderRef.current = el;
    setPlaceholder(el);
  }, []);
  const dialogOpen = useDialogOpen();

  // Navigate whenever a new address arrives.
  useEffect(() => {
    const el = placeholderRef.current;
    if (!previewUrl || !el) return;
    let cancelled = false;
    preview.navigate(previewUrl, rectOf(el)).then(
      () => {
        if (!cancelled) useAppStore.getState().setWebviewReady(true);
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
    if (dialogOpen || !el) {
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
  }, [webviewReady, dialogOpen, updateWebviewBounds, viewport, devtoolsOpen, placeholder]);

  // The web view goes with the panel, and again when it stops being ready.
  const wasReady = useRef(false);
  useEffect(() => {
    if (wasReady.current && !webviewReady) preview.destroy().catch((err: unknown) => console.error('[Preview] cleanup:', err));
    wasReady.current = webviewReady;
  }, [webviewReady]);
  useEffect(
    () => () => {
      if (useAppStore.getState().webviewReady)
        preview.destroy().catch((err: unknown) => console.error('[Preview] cleanup:', err));
    },
    [],
  );

  // The page's web process ended: the panel says so until the page loads again.
  useEffect(() => {
    const subs = [
      listen<{ reason?: unknown }>('preview://process-ended', ({ payload }) => {
        const reason = payload?.reason;
        useAppStore.getState().setWebviewStopped(reason === 'memory' || reason === 'ended' ? reason : 'crashed');
      }),
      listen<null>('preview://page-loaded', () => useAppStore.getState().setWebviewStopped(null)),
    ];
    return () => subs.forEach((sub) => void sub.then((fn) => fn()));
  }, []);

  // Inspect mode: the next click in the page picks an element. A page that loads anew (a reload,
  // a link) has lost the picker and gets it again.
  useEffect(() => {
    if (!webviewReady) return;
    preview.executeJs(inspectMode ? PICKER_ON : PICKER_OFF).catch(() => {});
    if (!inspectMode) return;
    const subs = [
      listen<{ requestId?: unknown; data?: InspectResult | null }>('preview://inspect-result', ({ payload }) => {
        if (typeof payload?.requestId === 'string' && payload.requestId.startsWith(PICK_PREFIX) && payload.data)
          useAppStore.getState().setInspectResult(payload.data);
      }),
      listen<null>('preview://page-loaded', () => {
        preview.executeJs(PICKER_ON).catch(() => {});
      }),
    ];
    return () => subs.forEach((sub) => void sub.then((fn) => fn()));
  }, [inspectMode, webviewReady]);

  const onInspect = () => {
    const s = useAppStore.getState();
    const on = !s.inspectMode;
    s.setInspectMode(on);
    if (on) {
      s.setDevtoolsTab('inspect');
      if (!s.devtoolsOpen) s.setDevtoolsOpen(true);
    }
  };

  const onScreenshot = async () => {
    const data = await takeScreenshot();
    try {
      if (!data) throw new Error('no image');
      await copyImageToClipboard(data);
      toast.success(t('screenshotSaved'));
    } catch (err) {
      console.error('[Preview] screenshot:', err);
      toast.error(t('screenshotFailed'));
    }
  };

  const size = VIEWPORT_SIZES[viewport];
  return (
    <div data-testid="preview-panel" className="flex h-full min-w-0 flex-col">
      <div className="flex h-9 shrink-0 items-center gap-1 border-b border-m-border px-2">
        <IconButton
          label="refresh preview"
          title={t('refresh')}
          onClick={() => preview.reload().catch((err: unknown) => console.error('[Preview] reload:', err))}
        >
          <RotateCw size={13} />
        </IconButton>
        <AddressField />
        {VIEWPORTS.map((v) => (
          <IconButton
            key={v.value}
            label={t(v.label)}
            testId={`viewport-${v.value}`}
            active={viewport === v.value}
            onClick={() => setViewport(v.value)}
          >
            <v.icon size={13} />
          </IconButton>
        ))}
        {previewUrl && (
          <IconButton
            label={t(colorScheme === 'dark' ? 'lightMode' : 'darkMode')}
            onClick={() => setColorScheme(colorScheme === 'dark' ? 'light' : 'dark')}
          >
            {colorScheme === 'dark' ? <Sun size={13} /> : <Moon size={13} />}
          </IconButton>
        )}
        {previewUrl && (
          <IconButton label={t('screenshot')} testId="screenshot" onClick={() => void onScreenshot()}>
            <Camera size={13} />
          </IconButton>
        )}
        {serverStatus === 'starting' && (
          <span className="flex items-center gap-1 text-[10px] text-m-text-tertiary" data-testid="server-starting">
            <Loader2 size={11} className="animate-spin" />
            starting
          </span>
        )}
        {serverStatus === 'running' && serverId && (
          <IconButton label="stop server" title={t('stop')} testId="stop-server" onClick={() => void stopServer(serverId)}>
            <Square size={12} />
          </IconButton>
        )}
        {previewUrl && (
          <IconButton label={t('inspectElement')} testId="inspect-toggle" active={inspectMode} onClick={onInspect}>
            <Crosshair size={13} />
          </IconButton>
        )}
        {previewUrl && (
          <IconButton label={t('previewToggleDevtools')} testId="devtools-toggle" active={devtoolsOpen} onClick={toggleDevtools}>
            <Code2 size={13} />
            {errors > 0 && (
              <span
                data-testid="devtools-badge"
                className="absolute -top-1 -right-1 rounded-full bg-red-500 px-1 text-[9px] leading-3 text-white"
              >
                {badgeText(errors)}
              </span>
            )}
          </IconButton>
        )}
        {previewUrl ? (
          <>
            <span className="text-[10px] text-m-text-tertiary">native</span>
            <span className="size-1.5 rounded-full bg-green-500" />
            <IconButton label="close preview" title={t('previewClose')} testId="close-preview" onClick={destroyWebview}>
              <X size={13} />
            </IconButton>
          </>
        ) : (
          <span className="size-1.5 rounded-full bg-m-text-dim" />
        )}
      </div>
      <div className="flex min-h-0 flex-1 items-center justify-center overflow-hidden">
        {previewUrl && webviewStopped ? (
          <StoppedState reason={webviewStopped} />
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
          <EmptyState />
        )}
      </div>
      {devtoolsOpen && previewUrl && <DevtoolsArea />}
    </div>
  );
}
