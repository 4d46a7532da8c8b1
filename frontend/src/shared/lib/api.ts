// Requests to the maker's web API, each with the hosted session's bearer token: the learning
// screens' JSON calls and the mentor's stream go through `apiRequest`.
import { API_BASE } from './constants';
import { getSession } from './supabase';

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
 * Sends to `base` + `path` with a JSON body type and the bearer token; the options' headers win.
 * A status outside 200..299 fails with the body text, or "HTTP " and the status when it is empty.
 */
export async function apiRequest(
  path: string,
  token: string,
  options: RequestInit = {},
  base: string = API_BASE,
): Promise<Response> {
  const res = await fetch(`${base}${path}`, {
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
  return res;
}

/** A JSON call through `apiRequest`: an empty body reads as `{}`. */
export async function authFetch<T = unknown>(path: string, token: string, options: RequestInit = {}): Promise<T> {
  const res = await apiRequest(path, token, options);
  const body = await res.text();
  if (body === '') return {} as T;
  return JSON.parse(body) as T;
}

/** The path segment of an id as sent: always percent-encoded, so "../" stays inside its segment. */
export const segment = (id: string): string => encodeURIComponent(String(id));
