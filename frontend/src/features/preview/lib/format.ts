import type { ConsoleLevel, InspectResult, Viewport } from '@/shared/lib/types';

/** The placeholder's size per viewport; null means the whole content area. */
export const VIEWPORT_SIZES: Record<Viewport, { width: number | null; maxHeight: number | null; radius: number }> = {
  desktop: { width: null, maxHeight: null, radius: 0 },
  tablet: { width: 768, maxHeight: 1024, radius: 8 },
  mobile: { width: 390, maxHeight: 844, radius: 12 },
};

const SCHEME = /^[a-z][a-z0-9+.-]*:\/\//i;

/**
 * What the address field navigates to: a typed address without a scheme gets
 * "http://"; only http and https pages are opened. Null when it is not one.
 */
export function normalizeAddress(input: string): string | null {
  const text = input.trim();
  if (!text || /\s/.test(text)) return null;
  const withScheme = SCHEME.test(text) ? text : `http://${text}`;
  let url: URL;
  try {
    url = new URL(withScheme);
  } catch {
    return null;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
  if (!url.hostname) return null;
  return withScheme;
}

const two = (n: number) => String(n).padStart(2, '0');

export function formatTime(timestamp: number): string {
  const d = new Date(timestamp);
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

export function serializeArg(arg: unknown): string {
  if (arg === null) return 'null';
  if (arg === undefined || arg === '__undefined__') return 'undefined';
  if (typeof arg === 'string') return arg;
  if (typeof arg === 'number' || typeof arg === 'boolean') return String(arg);
  if (typeof arg === 'object') {
    const obj = arg as Record<string, unknown>;
    if (obj.__type === 'Error') return String(obj.message);
    try {
      return JSON.stringify(arg, null, 2);
    } catch {
      return String(arg);
    }
  }
  return String(arg);
}

export function formatArgs(args: unknown[]): string {
  return args.map(serializeArg).join(' ');
}

export function isLongText(text: string): boolean {
  return text.includes('\n') || text.length > 200;
}

export const LEVEL_CONFIG: Record<ConsoleLevel, { badge: string; color: string }> = {
  log: { badge: '', color: 'text-m-text-secondary' },
  info: { badge: 'INF', color: 'text-blue-400' },
  warn: { badge: 'WAR', color: 'text-amber-400' },
  error: { badge: 'ERR', color: 'text-red-400' },
  debug: { badge: 'DEB', color: 'text-m-text-tertiary' },
};

export const METHOD_COLORS: Record<string, string> = {
  GET: 'text-green-400',
  POST: 'text-blue-400',
  PUT: 'text-amber-400',
  PATCH: 'text-violet-400',
  DELETE: 'text-red-400',
  HEAD: 'text-m-text-tertiary',
  OPTIONS: 'text-m-text-tertiary',
};

export function methodColor(method: string): string {
  return METHOD_COLORS[method.toUpperCase()] ?? 'text-m-text-secondary';
}

export function getStatusColor(status: number | null): string {
  if (status === null) return 'text-m-text-tertiary';
  if (status >= 500) return 'text-red-400';
  if (status >= 400) return 'text-amber-400';
  if (status >= 300) return 'text-blue-400';
  if (status >= 200) return 'text-green-400';
  return 'text-m-text-secondary';
}

export function extractPath(url: string): string {
  try {
    const u = new URL(url);
    return u.pathname + u.search;
  } catch {
    return url;
  }
}

export function formatDuration(ms: number | null): string {
  if (ms === null) return '…';
  if (ms < 1) return '<1ms';
  if (ms < 1000) return `${Math.round(ms)}ms`;
  return `${(ms / 1000).toFixed(1)}s`;
}

export function formatSize(bytes: number | null): string {
  if (bytes === null) return '';
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

export function compactSelector(r: Pick<InspectResult, 'tagName' | 'id' | 'className'>): string {
  let s = r.tagName;
  if (r.id) s += `#${r.id}`;
  if (r.className) {
    const words = r.className.split(/\s+/).filter(Boolean).slice(0, 2);
    if (words.length) s += `.${words.join('.')}`;
  }
  return s;
}

export function formatBox(b: InspectResult['boundingBox']): string {
  return `${Math.round(b.width)} × ${Math.round(b.height)} @ ${Math.round(b.x)},${Math.round(b.y)}`;
}

/** The devtools badge: the number of errors, "9+" above nine. */
export function badgeText(count: number): string {
  return count > 9 ? '9+' : String(count);
}
