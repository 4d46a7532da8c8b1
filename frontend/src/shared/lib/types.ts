// Records that cross the command protocol, key for key as the back end writes
// them (snake_case for database rows, camelCase for file, git, SSH and preview
// records), plus the few page-only records that several features pass around.
// The records the back end describes come generated from its command list.
import type * as contract from './contract.gen';

export type {
  ActiveForward,
  ChangedFile,
  CliTool,
  CommitResult,
  FileStat,
  GitInfo,
  HistoryEntry,
  LaunchConfig,
  NewHistoryEntry,
  NewLaunchConfig,
  NewPortForward,
  NewSession,
  NewSnippet,
  PreviewBounds,
  Project,
  ProjectPatch,
  ProjectStats,
  SavedSshConnection,
  ServerConfig,
  Snippet,
  SshActiveConnection,
  SshConnectionConfig,
  SshPortForward,
  StagedFile,
  TerminalSession,
  UpdateLaunchConfig,
} from './contract.gen';
export type { KeyFile as SshKeyFile } from './contract.gen';

// ---- Projects and local database ----

export interface LaunchConfigPayload {
  args: string[];
  env: Record<string, string>;
  cwd: string | null;
  shell: string | null;
}

export type ChatRole = 'user' | 'assistant';
export type ChatProvider = 'claude' | 'gemini' | 'codex' | 'mentor';

/** The back end stores the role and provider the page gave; the page gives only these. */
export interface ChatMessage extends Omit<contract.ChatMessage, 'role' | 'provider'> {
  role: ChatRole;
  provider: ChatProvider;
}

export interface NewChatMessage extends Omit<contract.NewChatMessage, 'role' | 'provider'> {
  role: ChatRole;
  provider: ChatProvider;
}

// ---- Files, git ----

/** The page's tree keeps the listed children of a folder on its entry. */
export interface FileEntry extends contract.FileEntry {
  /** never sent by the back end */
  children?: FileEntry[];
}

// ---- Terminals and assistants ----

export interface SpawnTerminalOptions {
  command?: string | null;
  cwd?: string | null;
  shell?: string | null;
  env?: Record<string, string> | null;
}

export interface TerminalTab {
  id: string;
  label: string;
  /** "shell" for a plain terminal, else the command it was started with */
  command?: string;
  /** the SSH connection of a remote tab */
  connectionId?: string;
  /**
   * Key of the tab's saved-session row, fresh for every tab. Terminal ids restart
   * at "term-0" each run, so keying rows by them would let one project's tabs
   * replace another's.
   */
  sessionId?: string;
}

/** What is kept of a closed terminal tab to reopen it. */
export interface SavedTab {
  label: string;
  command?: string;
  /** the SSH connection a remote tab ran on */
  connectionId?: string;
}

// ---- Preview ----

export type ServerStatus = 'starting' | 'running' | 'stopped';

/** The back end writes the status and level its server manager gave; these are all it gives. */
export interface ServerInfo extends Omit<contract.ServerInfo, 'status'> {
  status: ServerStatus;
}

export interface ServerLogEntry extends Omit<contract.LogEntry, 'level'> {
  level: 'info' | 'warn' | 'error';
}

export interface InspectResult {
  tagName: string;
  id: string | null;
  className: string | null;
  textContent: string;
  boundingBox: { x: number; y: number; width: number; height: number };
  computedStyles: Record<string, string>;
}

export interface SnapshotNode {
  tag: string;
  role: string | null;
  text: string | null;
  id?: string;
  ariaLabel?: string;
  href?: string;
  src?: string;
  type?: string;
  name?: string;
  value?: string;
  children: SnapshotNode[];
}

export type ConsoleLevel = 'log' | 'info' | 'warn' | 'error' | 'debug';
export const CONSOLE_LEVELS: readonly ConsoleLevel[] = ['log', 'info', 'warn', 'error', 'debug'];

export type Viewport = 'desktop' | 'tablet' | 'mobile';
export type ColorScheme = 'light' | 'dark';
export type DevToolsTab = 'console' | 'network' | 'inspect';
export type NetworkMethod = 'fetch' | 'xhr';

export interface ConsoleEntry {
  id: string;
  level: ConsoleLevel;
  args: unknown[];
  timestamp: number;
  stack?: string;
}

export interface NetworkEntry {
  id: string;
  method: string;
  url: string;
  status: number | null;
  statusText: string;
  type: NetworkMethod;
  startTime: number;
  duration: number | null;
  requestHeaders?: Record<string, string>;
  responseHeaders?: Record<string, string>;
  responseSize: number | null;
  error: string | null;
}

// ---- SSH ----

export type SshAuthMethod = contract.SshConnectionConfig['authMethod'];
export type SshConnectionStatus = contract.SshActiveConnection['status'];

// ---- Page-only records ----

export interface RecentProject {
  name: string;
  path: string;
}

export type AppMode = 'developer' | 'home' | 'projects' | 'progress' | 'feed' | 'leaderboard';

export interface UpdateInfo {
  version: string;
  currentVersion: string;
  body: string | null;
  date: string | null;
}

export interface AppSettings {
  /** shell program for new local terminals; empty: the platform default */
  shell: string;
  fontSize: number;
  fontFamily: string;
  /** a stored language choice; the active language is managed by the localisation module */
  locale: 'en' | 'ru';
  autoOpenPreview: boolean;
  wordWrap: boolean;
  showLineNumbers: boolean;
  tabSize: number;
}

export const DEFAULT_SETTINGS: AppSettings = {
  shell: '',
  fontSize: 13,
  fontFamily: "'Monaspace Neon', 'SF Mono', 'Menlo', 'Consolas', monospace",
  locale: 'en',
  autoOpenPreview: true,
  wordWrap: false,
  showLineNumbers: true,
  tabSize: 2,
};
