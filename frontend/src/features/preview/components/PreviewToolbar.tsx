import { useEffect, useState } from 'react';
import {
  Camera,
  Code2,
  Crosshair,
  Loader2,
  Monitor,
  Moon,
  RotateCw,
  Smartphone,
  Square,
  Sun,
  Tablet,
  X,
} from 'lucide-react';
import { toast } from 'sonner';
import { t } from '@/shared/i18n';
import { preview } from '@/shared/lib/bridge';
import type { Viewport } from '@/shared/lib/types';
import { useAppStore } from '@/store';
import { badgeText, normalizeAddress } from '../lib/format';
import { copyImageToClipboard } from '../lib/clipboard';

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

/** The bar over the page: reload, address, viewport, scheme, screenshot, server, inspect, devtools, close. */
export function PreviewToolbar() {
  const previewUrl = useAppStore((s) => s.previewUrl);
  const viewport = useAppStore((s) => s.viewport);
  const setViewport = useAppStore((s) => s.setViewport);
  const colorScheme = useAppStore((s) => s.colorScheme);
  const setColorScheme = useAppStore((s) => s.setColorScheme);
  const serverStatus = useAppStore((s) => s.serverStatus);
  const serverId = useAppStore((s) => s.serverId);
  const stopServer = useAppStore((s) => s.stopServer);
  const devtoolsOpen = useAppStore((s) => s.devtoolsOpen);
  const toggleDevtools = useAppStore((s) => s.toggleDevtools);
  const inspectMode = useAppStore((s) => s.inspectMode);
  const errors = useAppStore((s) => s.consoleLogs.filter((e) => e.level === 'error').length);
  const destroyWebview = useAppStore((s) => s.destroyWebview);
  const takeScreenshot = useAppStore((s) => s.takeScreenshot);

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

  return (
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
        <IconButton
          label="stop server"
          title={t('stop')}
          testId="stop-server"
          onClick={() => void stopServer(serverId)}
        >
          <Square size={12} />
        </IconButton>
      )}
      {previewUrl && (
        <IconButton label={t('inspectElement')} testId="inspect-toggle" active={inspectMode} onClick={onInspect}>
          <Crosshair size={13} />
        </IconButton>
      )}
      {previewUrl && (
        <IconButton
          label={t('previewToggleDevtools')}
          testId="devtools-toggle"
          active={devtoolsOpen}
          onClick={toggleDevtools}
        >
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
  );
}
