// Requests of the learning screens to the maker's web API, each with the hosted session's token.
import { API_BASE } from '@/shared/lib/constants';
import { getSession } from '@/shared/lib/supabase';

/** The hosted session's access token, asked just before a request; null without a session. */
export async function currentToken(): Promise<string | null> {
  try {
    const { session } = await getSession();
    return session?.access_token ?? null;
  } catch {
    return null;
  }
}

/**
 * A failed call: the answer's status (0 when there was no answer) and its body text. Its kind
 * reads as a plain "Error", so a failure shown as "kind: message" names the server's words.
 */
export class ApiError extends Error {
  constructor(
    message: string,
    readonly status: number,
  ) {
    super(message);
  }
}

/**
 * Appends `path` to the API base with the bearer token; the options' headers win. A status
 * outside 200..299 fails with the body text, or "HTTP " and the status when it is empty.
 */
export async function authFetch<T = unknown>(path: string, token: string, options: RequestInit = {}): Promise<T> {
  const res = await fetch(`${API_BASE}${path}`, {
    ...options,
    headers: {
      'Content-Type': 'application/json',
      Authorization: `Bearer ${token}`,
      ...(options.headers as Record<string, string> | undefined),
    },
  });
  if (res.status < 200 || res.status > 299) {
    let text: string;
    try {
      text = await res.text();
    } catch {
      text = '';
    }
    throw new ApiError(text || `HTTP ${res.status}`, res.status);
  }
  const body = await res.text();
  if (body === '') return {} as T;
  return JSON.parse(body) as T;
}

/** The path segment of an id as sent: always percent-encoded, so "../" stays inside its segment. */
export const segment = (id: string): string => encodeURIComponent(String(id));

export interface ContentBlock {
  type: 'text' | 'term' | 'diagram' | 'realWorld';
  value: unknown;
}
export interface QuizQuestion {
  question: string;
  options: string[];
  correctIndex: number;
  explanation?: string;
}
export interface ArtifactDefinition {
  slug: string;
  title: string;
  description: string;
  type: string;
  optional?: boolean;
  rubric?: string[];
}
export interface LessonContent {
  title: string;
  number: string;
  slug: string;
  moduleSlug: string;
  goal?: string;
  analogy?: string;
  videoUrl?: string;
  videoThumbnail?: string;
  explanation: ContentBlock[];
  quiz: QuizQuestion[];
  artifacts?: ArtifactDefinition[];
  misconceptions?: { myth: string; reality: string }[];
}
export interface NextLesson {
  moduleSlug: string;
  lessonSlug: string;
  title: string;
  number: string;
}

export function fetchLessonContent(moduleSlug: string, lessonSlug: string, token: string) {
  const query = new URLSearchParams({ moduleSlug, lessonSlug });
  return authFetch<{ lesson: LessonContent; state?: unknown; quizResult?: { score: number; total: number } | null }>(
    `/api/academy/mobile-lesson?${query.toString()}`,
    token,
  );
}

export function fetchNextLesson(token: string) {
  return authFetch<{ next?: NextLesson | null; allComplete?: boolean }>('/api/academy/mobile-lesson/next', token);
}

export function lessonAction(token: string, action: 'startLesson' | 'saveQuiz', data: Record<string, unknown>) {
  return authFetch('/api/academy/mobile-lesson/actions', token, {
    method: 'POST',
    body: JSON.stringify({ action, ...data }),
  });
}
