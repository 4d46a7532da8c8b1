// Types of the loopback fakes, for the page's tests.
export interface RecordedRequest {
  method: string;
  path: string;
  query: Record<string, string>;
  headers: Record<string, string | string[] | undefined>;
  body: string;
  operation?: string;
}

export type ScriptedAnswer = (
  | { hang: true }
  | { status?: number; json?: unknown; headers?: Record<string, string>; delayMs?: number }
  | { status?: number; text: string; delayMs?: number }
  | { status?: number; sse: string[]; chunkDelayMs?: number; keepOpen?: boolean }
) & { after?: Promise<unknown> };

export interface FakeUser {
  id?: string;
  email: string;
  password: string;
  full_name?: string;
  avatar_url?: string;
  confirmed?: boolean;
}

export interface HostedServiceFake {
  url: string;
  port: number;
  anonKey: string;
  requests: RecordedRequest[];
  close(): Promise<void>;
  addUser(user: FakeUser): { id: string; email: string };
  table(name: string): Record<string, unknown>[];
  setTable(name: string, rows: Record<string, unknown>[]): void;
  issueCode(email: string, challenge: string, method?: string): string;
  revokeRefreshTokens(): void;
  accessTokenLifetime: number;
  acceptsAccessToken(token: string): boolean;
  script(key: string, answer: ScriptedAnswer, times?: number): void;
  clearScripts(): void;
  requestsTo(path: string): RecordedRequest[];
}

export interface MakerApiFake {
  url: string;
  port: number;
  requests: RecordedRequest[];
  close(): Promise<void>;
  script(operation: string, answer: ScriptedAnswer, times?: number): void;
  streamScenario(name: keyof typeof SSE_SCENARIOS, times?: number): void;
  clearScripts(): void;
  setAcceptToken(fn: (token: string) => boolean): void;
  requestsOf(operation: string): RecordedRequest[];
  serveMedia(path: string, bytes: Uint8Array, type: string): string;
}

export const FAKE_ANON_KEY: string;
export const SSE_SCENARIOS: Record<
  'plain' | 'crlf' | 'multiline' | 'brokenJson' | 'doneWithText' | 'error' | 'usage',
  string[]
>;
/** An answer's text as event-stream writes: `piece` characters per event, `perWrite` events per write, a final done unless `final` is false. */
export function textStream(text: string, options?: { piece?: number; perWrite?: number; final?: boolean }): string[];
export function operationOf(method: string, path: string): string | null;
export function startHostedService(options?: {
  users?: FakeUser[];
  tables?: Record<string, Record<string, unknown>[]>;
  accessTokenLifetime?: number;
  /** 0 (default): a free port. */
  port?: number;
}): Promise<HostedServiceFake>;
export function startMakerApi(options?: {
  acceptToken?: (token: string) => boolean;
  port?: number;
}): Promise<MakerApiFake>;

/** The fixed ports and key of the test build of the app (moriv-fakes). */
export const FAKES_BUILD: {
  readonly hostedServicePort: number;
  readonly makerApiPort: number;
  readonly anonKey: string;
  readonly feedbackPort: number;
  readonly feedbackUrl: string;
  readonly hostedServiceUrl: string;
  readonly makerApiOrigin: string;
};

export interface FeedbackServiceFake {
  url: string;
  port: number;
  requests: RecordedRequest[];
  close(): Promise<void>;
  /** Answers for the next POSTs to /api/feedback; without one the fake answers 200. */
  script(answer: ScriptedAnswer, times?: number): void;
}
export function startFeedbackService(options?: { port?: number }): Promise<FeedbackServiceFake>;
