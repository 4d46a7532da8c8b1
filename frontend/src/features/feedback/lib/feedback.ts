import { APP_VERSION } from '@/shared/lib/constants';

export type FeedbackType = 'bug' | 'improvement' | 'idea';

export const FEEDBACK_TYPES: {
  type: FeedbackType;
  mark: string;
  label: string;
  titleHint: string;
  descHint: string;
}[] = [
  {
    type: 'bug',
    mark: '🐛',
    label: 'bugTypeBug',
    titleHint: 'bugTitlePlaceholderBug',
    descHint: 'bugDescPlaceholderBug',
  },
  {
    type: 'improvement',
    mark: '✨',
    label: 'bugTypeImprovement',
    titleHint: 'bugTitlePlaceholderImprovement',
    descHint: 'bugDescPlaceholderImprovement',
  },
  {
    type: 'idea',
    mark: '💡',
    label: 'bugTypeIdea',
    titleHint: 'bugTitlePlaceholderIdea',
    descHint: 'bugDescPlaceholderIdea',
  },
];

/** Field limits and the cap of the sent description, in UTF-16 units as the page counts text. */
export const MAX_TITLE = 200;
export const MAX_DESCRIPTION = 4000;

/** The lines appended to every description. */
export function feedbackSuffix(platform: string): string {
  return `\n\n---\n**App:** Moriv Workspace v${APP_VERSION}\n**OS:** ${platform}`;
}

/** The text cut to at most `units` UTF-16 units, never between the halves of a surrogate pair. */
export function cutToUnits(text: string, units: number): string {
  if (text.length <= units) return text;
  let end = Math.max(0, units);
  const last = text.charCodeAt(end - 1);
  if (end > 0 && last >= 0xd800 && last <= 0xdbff) end -= 1;
  return text.slice(0, end);
}

/** The most of the app's log a report carries, in UTF-16 units: its last lines. */
export const MAX_LOG = 64 * 1024;

export interface FeedbackBody {
  type: FeedbackType;
  title: string;
  description: string;
  source: 'ide';
  /** The end of the app's log, only when the learner chose to attach it. */
  log?: string;
}

/** The text's last `units` UTF-16 units, never between the halves of a surrogate pair. */
function lastUnits(text: string, units: number): string {
  if (text.length <= units) return text;
  let start = text.length - units;
  const first = text.charCodeAt(start);
  if (first >= 0xdc00 && first <= 0xdfff) start += 1;
  return text.slice(start);
}

/** The request body, keys in the order the service reads them; `log` last and only when given. */
export function feedbackBody(
  type: FeedbackType,
  title: string,
  description: string,
  platform: string,
  log?: string,
): FeedbackBody {
  const suffix = feedbackSuffix(platform);
  const body: FeedbackBody = {
    type,
    title: title.trim(),
    description: cutToUnits(description.trim(), MAX_DESCRIPTION - suffix.length) + suffix,
    source: 'ide',
  };
  if (log) body.log = lastUnits(log, MAX_LOG);
  return body;
}

/** How long a submission may wait for the service before it counts as failed. */
export const SUBMIT_TIMEOUT_MS = 20_000;

/**
 * Posts one report. No cookies or other credentials go with it. Resolves on a 2xx
 * answer; rejects with the service's `error` text, "HTTP <code>", or the network
 * failure, including a service that does not answer in time.
 */
export async function sendFeedback(
  serviceUrl: string,
  body: FeedbackBody,
  timeoutMs = SUBMIT_TIMEOUT_MS,
): Promise<void> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  try {
    const res = await fetch(`${serviceUrl.replace(/\/+$/, '')}/api/feedback`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
      credentials: 'omit',
      referrerPolicy: 'no-referrer',
      signal: controller.signal,
    });
    if (res.ok) return;
    let data: unknown = {};
    try {
      data = await res.json();
    } catch {
      data = {};
    }
    const error = data && typeof data === 'object' ? (data as { error?: unknown }).error : undefined;
    throw new Error(typeof error === 'string' && error !== '' ? error : `HTTP ${res.status}`);
  } finally {
    clearTimeout(timer);
  }
}
