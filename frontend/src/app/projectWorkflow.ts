// The workspace's project and terminal-tab flows. Each runs once, here, and reads
// the store at the moment it runs (never values captured by a view).
import { toast } from 'sonner';
import { failedTabId, isFailedTab, noteStartFailure, startFailureText, startOutputRouter } from '@/features/terminal';
import { db, fs, git, ssh, terminal } from '@/shared/lib/bridge';
import { handleError, messageOf } from '@/shared/lib/errors';
import { pickFolder as pickFolderDialog } from '@/shared/lib/dialog';
import { homeDir } from '@/shared/lib/path';
import { t } from '@/shared/i18n';
import type { FileEntry, NewLaunchConfig, TerminalSession } from '@/shared/lib/types';
import { parentOf, projectNameFromPath } from '@/features/project';
import { destroyAllEditorViews, saveEditorTab, unsavedEditorTabs, type EditorTab } from '@/features/editor';
import { useAppStore } from '@/store';

const store = useAppStore.getState;

/** Launch configuration seeded for every installed assistant: compact JSON, members in this order. */
export const SEEDED_LAUNCH_CONFIG = JSON.stringify({ args: [], env: {}, cwd: null, shell: null });

/** A stored path can be any text; a notification shows at most its first 300 characters. */
function shortened(text: string): string {
  return text.length > 300 ? `${text.slice(0, 300)}…` : text;
}

/** A fresh key for one saved-session row. */
function newSessionId(): string {
  return globalThis.crypto.randomUUID();
}

// ---- unsaved editor tabs --------------------------------------------------

export type UnsavedDecision = 'save' | 'discard' | 'cancel';
export type UnsavedDecider = (tabs: EditorTab[]) => Promise<UnsavedDecision>;

// Set by the question dialog while it is on the page. Without it nothing is
// dropped: the switch is refused as if the user had cancelled.
let decider: UnsavedDecider | null = null;

export function setUnsavedDecider(next: UnsavedDecider | null): void {
  decider = next;
}

/**
 * Before a project switch or close (or, with its own question, a quit): true when
 * it may go on. With unsaved tabs the user chooses to save all (every tab is tried;
 * one failed save stops what was asked for), discard, or cancel.
 */
export async function resolveUnsavedEdits(ask: UnsavedDecider | null = decider): Promise<boolean> {
  const dirty = unsavedEditorTabs(store().editorTabs);
  if (dirty.length === 0) return true;
  const decision = ask ? await ask(dirty) : 'cancel';
  if (decision === 'cancel') return false;
  if (decision === 'discard') return true;
  let allSaved = true;
  for (const tab of dirty) {
    try {
      await saveEditorTab(tab.key);
    } catch (err) {
      handleError(err, t('failedToSave'));
      allSaved = false;
    }
  }
  // A save the user cancelled (its file changed on the disk) keeps its tab, and the switch waits.
  return allSaved && unsavedEditorTabs(store().editorTabs).length === 0;
}

// ---- terminal tabs ------------------------------------------------------------

// A remote tab's saved row names its connection where a local one names its folder, so a
// restore brings it back on that connection and never as a local shell.
const REMOTE_CWD = 'ssh://';

function remoteConnectionOf(row: Pick<TerminalSession, 'cwd'>): string | null {
  return row.cwd?.startsWith(REMOTE_CWD) ? row.cwd.slice(REMOTE_CWD.length) : null;
}

/** The connections a terminal can be opened on now: a lost one stays listed, marked down, until it connects again. */
function liveConnections(connections: { id: string; status: string }[]): Set<string> {
  return new Set(connections.filter((c) => c.status === 'connected').map((c) => c.id));
}

interface TabRequest {
  command?: string;
  label?: string;
  env?: Record<string, string>;
  /**
   * The connection to open it on; null for this computer whatever is connected (a saved or
   * closed local tab); by default the active connection, else this computer.
   */
  connectionId?: string | null;
  /** The saved row a restore opens it from: kept as it is when its program cannot start. */
  saved?: TerminalSession;
}

/** What a tab opened on the connection is called: a remote shell, named after its connection. */
export function remoteShellLabel(connectionId: string): string {
  const name = store().activeConnections.find((c) => c.id === connectionId)?.config.name || connectionId;
  return t('remoteShellOn').replace('{}', name);
}

async function openTab({
  command,
  label,
  env,
  connectionId: onConnection,
  saved,
}: TabRequest): Promise<string | undefined> {
  const { projectPath, projectId, settings, tabs, activeConnectionId } = store();
  let id: string;
  let connectionId: string | undefined;
  const remote = onConnection === undefined ? activeConnectionId : onConnection;
  try {
    // The output listener is in place before the first byte can arrive.
    await startOutputRouter();
    if (remote) {
      id = await ssh.spawnTerminal(remote);
      connectionId = remote;
    } else {
      id = await terminal.spawn({
        command: command ?? null,
        cwd: projectPath,
        shell: settings.shell ? settings.shell : null,
        env: env && Object.keys(env).length > 0 ? env : null,
      });
    }
  } catch (err) {
    toast.error(t('failedToSpawnTerminal'), { description: messageOf(err) });
    if (!remote) {
      // A saved tab stays saved while its program is missing, so the next start tries it again.
      if (saved) saveAgain(saved);
      openFailedTab(command, label, messageOf(err), saved?.id);
    }
    return undefined;
  }
  // A remote terminal runs the login shell whatever was asked: a tab asked for a program (an
  // assistant) says it is that shell, never the program's name and icon over a plain shell.
  const asked = connectionId ? undefined : command;
  const tabLabel = connectionId && command ? remoteShellLabel(connectionId) : label || command || t('terminal');
  const sessionId = projectId ? newSessionId() : undefined;
  store().addTab({
    id,
    label: tabLabel,
    command: asked || 'shell',
    ...(connectionId ? { connectionId } : {}),
    ...(sessionId ? { sessionId } : {}),
  });
  if (asked) store().addActivity({ type: 'command', label: asked });
  if (projectId && sessionId) {
    db.sessions
      .save({
        id: sessionId,
        project_id: projectId,
        label: tabLabel,
        command: asked ?? null,
        cwd: connectionId ? `${REMOTE_CWD}${connectionId}` : projectPath,
        sort_order: tabs.length,
      })
      .catch((err: unknown) => console.error('[DB] save session:', err));
  }
  return id;
}

// A local program that could not start keeps a tab of its own, which says why and where to get
// an assistant; it has no terminal, and a saved row only when a restore opened it from one.
function openFailedTab(
  command: string | undefined,
  label: string | undefined,
  reason: string,
  sessionId?: string,
): void {
  const id = failedTabId();
  const tool = command ? store().cliTools.find((tool) => tool.bin === command.trim().split(/\s+/)[0]) : undefined;
  const texts = { title: t('failedToSpawnTerminal'), install: t('onboardingCliInstall') };
  noteStartFailure(id, startFailureText(command, reason, texts, tool?.name));
  store().addTab({
    id,
    label: label || command || t('terminal'),
    command: command || 'shell',
    ...(sessionId ? { sessionId } : {}),
  });
  store().markExited(id);
}

/** Opens a terminal tab; resolves to its id, or undefined when the terminal failed to start. */
export function spawnTab(command?: string, label?: string, env?: Record<string, string>): Promise<string | undefined> {
  return openTab({ command, label, env });
}

function closeTerminalOf(id: string): void {
  // A tab whose program never started has no terminal to close.
  if (isFailedTab(id)) return;
  const closing = id.startsWith('ssh-term-') ? ssh.closeTerminal(id) : terminal.close(id);
  closing.catch(() => {});
}

/** Closes one tab: its terminal, the tab (onto the reopen stack), and its saved-session row. */
export function closeTab(id: string): void {
  const tab = store().tabs.find((t) => t.id === id);
  closeTerminalOf(id);
  store().removeTab(id);
  const sessionId = tab?.sessionId;
  if (sessionId) db.sessions.close(sessionId).catch((err: unknown) => console.error('[DB] close session:', err));
}

/** Reopens the most recently closed tab, if any; resolves to its new id, undefined when none opened. */
export async function reopenTab(): Promise<string | undefined> {
  const top = store().popClosedTab();
  if (!top) return undefined;
  if (top.connectionId) {
    // A remote tab comes back on its own connection, never as a local shell under its name.
    const connectionId = top.connectionId;
    if (!store().activeConnections.some((c) => c.id === connectionId)) {
      toast.error(t('failedToSpawnTerminal'), { description: `${top.label}: ${t('sshDisconnected')}` });
      return undefined;
    }
    return openTab({ label: top.label, connectionId });
  }
  // A local tab comes back on this computer, also while a connection is up.
  const command = top.command && top.command !== 'shell' ? top.command : undefined;
  return openTab({ command, label: top.label, connectionId: null });
}

// ---- project -------------------------------------------------------------------

/** Lists the folder into the file tree; a failure is shown and the tree stays. */
export async function loadFileTree(path: string): Promise<FileEntry[] | null> {
  try {
    const entries = await fs.readDir(path);
    store().setFileTree(entries);
    return entries;
  } catch (err) {
    toast.error(t('failedToLoadFiles'), { description: messageOf(err) });
    return null;
  }
}

async function seedLaunchConfigs(projectId: string): Promise<void> {
  try {
    const existing = await db.launchConfigs.list(projectId);
    if (existing.length > 0) return;
    // Whatever detection has delivered by now; before it answers nothing is seeded.
    const installed = store().cliTools.filter((tool) => tool.installed);
    for (const tool of installed) {
      const config: NewLaunchConfig = {
        cli_name: tool.bin,
        profile_name: tool.name,
        config: SEEDED_LAUNCH_CONFIG,
        is_default: false,
        project_id: null,
      };
      await db.launchConfigs.create(config);
    }
    if (installed.length > 0) await store().loadLaunchConfigs(projectId);
  } catch (err) {
    console.error('[Auto-config]', err);
  }
}

// Saved remote tabs whose connection is not connected yet: each comes back as a tab of its
// connection once that connects, while its project stays open. Their rows stay saved meanwhile.
export interface WaitingTab {
  projectId: string;
  row: TerminalSession;
  connectionId: string;
}
let waitingTabs: WaitingTab[] = [];
let stopWaiting: (() => void) | null = null;

function forgetWaitingTabs(): void {
  waitingTabs = [];
  stopWaiting?.();
  stopWaiting = null;
}

function restoreWhenConnected(): void {
  if (stopWaiting) return;
  stopWaiting = useAppStore.subscribe((state, previous) => {
    if (state.activeConnections === previous.activeConnections) return;
    const connected = liveConnections(state.activeConnections);
    const ready = waitingTabs.filter((w) => w.projectId === state.projectId && connected.has(w.connectionId));
    if (ready.length === 0) return;
    waitingTabs = waitingTabs.filter((w) => !ready.includes(w));
    if (waitingTabs.length === 0) forgetWaitingTabs();
    void (async () => {
      for (const { projectId, row, connectionId } of ready) {
        // Its project was left meanwhile: the row stays saved for the next opening.
        if (store().projectId !== projectId) return;
        // The tab is saved again under a fresh row as it opens.
        db.sessions.close(row.id).catch((err: unknown) => console.error('[DB] close session:', err));
        await openTab({ label: row.label, connectionId });
      }
    })();
  });
}

/**
 * What opening a project does with its saved rows: a row whose tab is still open (the project was
 * left for another one and its tabs stayed) is kept as it is; every other row is opened again, a
 * local one on this computer and a remote one on its connection, or waits for that connection.
 */
export function planRestore(
  rows: TerminalSession[],
  openSessions: ReadonlySet<string>,
  connected: ReadonlySet<string>,
): { keep: TerminalSession[]; open: { row: TerminalSession; connectionId: string | null }[]; wait: WaitingTab[] } {
  const keep: TerminalSession[] = [];
  const open: { row: TerminalSession; connectionId: string | null }[] = [];
  const wait: WaitingTab[] = [];
  for (const row of rows) {
    const connectionId = remoteConnectionOf(row);
    if (openSessions.has(row.id)) keep.push(row);
    else if (connectionId === null || connected.has(connectionId)) open.push({ row, connectionId });
    else wait.push({ projectId: row.project_id, row, connectionId });
  }
  return { keep, open, wait };
}

function saveAgain({ id, project_id, label, command, cwd, sort_order }: TerminalSession): void {
  db.sessions
    .save({ id, project_id, label, command, cwd, sort_order })
    .catch((err: unknown) => console.error('[DB] save session:', err));
}

/** True when the project has a tab open (kept or restored); false means the default tab is wanted. */
async function restoreSessions(projectId: string): Promise<boolean> {
  let rows: TerminalSession[];
  try {
    rows = await db.sessions.list(projectId);
    await db.sessions.closeAll(projectId);
  } catch (err) {
    console.error('[DB] restore sessions:', err);
    return false;
  }
  const openSessions = new Set(store().tabs.flatMap((tab) => (tab.sessionId ? [tab.sessionId] : [])));
  const connected = liveConnections(store().activeConnections);
  const { keep, open, wait } = planRestore(rows, openSessions, connected);
  // Tabs still open and tabs waiting for their connection keep their rows.
  for (const row of keep) saveAgain(row);
  for (const { row } of wait) saveAgain(row);
  if (wait.length > 0) {
    waitingTabs.push(...wait);
    restoreWhenConnected();
  }
  // Each tab opened again is saved under a fresh row; one whose program cannot start keeps its own.
  for (const [i, { row, connectionId }] of open.entries()) {
    if (store().projectId !== projectId) {
      // Another project was opened meanwhile: the tabs not opened yet stay saved for the next time.
      for (const rest of open.slice(i)) saveAgain(rest.row);
      return true;
    }
    if (connectionId) await openTab({ label: row.label, connectionId });
    else {
      const command = row.command && row.command !== 'shell' ? row.command : undefined;
      await openTab({ command, label: row.label, connectionId: null, saved: row });
    }
  }
  // Only tabs that wait for their connection: the project still opens with a terminal.
  return keep.length + open.length > 0;
}

async function spawnDefaultTab(): Promise<void> {
  const { defaultCli, cliTools } = store();
  if (defaultCli) {
    const tool = cliTools.find((c) => c.installed && c.bin === defaultCli);
    await spawnTab(defaultCli, tool?.name ?? defaultCli);
  } else {
    await spawnTab(undefined, t('terminal'));
  }
}

/**
 * Opens a folder as the project. The folder is listed first: a path that is gone,
 * not a folder or not readable is refused with a notification before anything is
 * changed or written, so the start screen stays and no project row is made.
 */
export async function openProject(path: string): Promise<void> {
  let entries: FileEntry[];
  try {
    entries = await fs.readDir(path);
  } catch (err) {
    toast.error(t('failedToOpenProject'), { description: `${shortened(path)}: ${shortened(messageOf(err))}` });
    return;
  }
  if (!(await resolveUnsavedEdits())) return;
  // The terminal's output listener is wanted by the first tab: asked for beside the project's
  // own calls, not after them.
  void startOutputRouter();

  const name = projectNameFromPath(path);
  const s = store();
  forgetWaitingTabs();
  const row = s.setProject(path, name);
  s.setPreviewUrl(null);
  void s.showProjectServer(path);
  s.closeAllEditorTabs();
  destroyAllEditorViews();
  s.addRecent({ name, path });
  s.setFileTree(entries);
  fs.startWatching(path).catch((err: unknown) => console.error('[Watcher] failed to start:', err));
  s.clearActivity();
  git
    .getInfo(path)
    .then((info) => {
      if (store().projectPath !== path) return;
      store().setSessionStartFiles((info.changedFiles ?? []).map((f) => f.file));
      store().setGitInfo(info);
    })
    .catch(() => {});

  // One get-or-create per opening: setProject's answer serves every later step.
  const project = await row;
  if (store().projectPath !== path) return;
  if (!project) {
    // The id still in the store is the previous project's: no tab of this one is saved under it.
    useAppStore.setState({ projectId: null, defaultCli: null, launchConfigs: [] });
    await spawnTab(undefined, 'Terminal');
    return;
  }
  // Seeding the launch configurations and restoring the tabs touch different rows: the tabs do
  // not wait for the seeding's calls.
  const seeding = seedLaunchConfigs(project.id);
  if (!(await restoreSessions(project.id)) && store().projectId === project.id) await spawnDefaultTab();
  await seeding;
}

/** Closes the project without waiting for the back end; the view is cleared at once. */
export function closeProjectNow(): void {
  const s = store();
  forgetWaitingTabs();
  for (const tab of s.tabs) {
    closeTerminalOf(tab.id);
    // Every tab it closes loses its saved row, also tabs left open from an earlier project.
    if (tab.sessionId)
      db.sessions.close(tab.sessionId).catch((err: unknown) => console.error('[DB] close session:', err));
  }
  for (const connection of s.activeConnections) s.sshDisconnect(connection.id).catch(() => {});
  if (s.projectId)
    db.sessions.closeAll(s.projectId).catch((err: unknown) => console.error('[DB] close sessions:', err));
  fs.stopWatching().catch(() => {});
  s.clearTabs();
  s.clearFileTree();
  void s.setProject(null);
  s.setPreviewUrl(null);
  void s.showProjectServer(null);
  s.closeAllEditorTabs();
  destroyAllEditorViews();
  s.clearActivity();
  s.setGitInfo(null);
  s.setSettingsOpen(false);
}

/** Asks about unsaved edits first; closes the project unless the user cancels. */
export async function closeProject(): Promise<void> {
  if (!(await resolveUnsavedEdits())) return;
  closeProjectNow();
}

/**
 * Where the picker starts: beside the open project, else the home folder. Without
 * a start folder the chooser opens on its recent-files view, where a typed path
 * cannot be chosen.
 */
async function pickerStart(): Promise<string | undefined> {
  const open = store().projectPath;
  if (open && parentOf(open)) return parentOf(open);
  try {
    return (await homeDir()) || undefined;
  } catch {
    return undefined;
  }
}

/** The folder picker alone; resolves to the chosen path or null. */
export async function pickFolder(): Promise<string | null> {
  try {
    return await pickFolderDialog(t('selectProjectFolder'), await pickerStart());
  } catch (err) {
    console.error('[Dialog]', err);
    return null;
  }
}

/**
 * A project the user opens hands the keyboard to the terminal it shows, so the first line typed
 * after the chooser or the wizard runs there. The start-up's reopening takes no focus.
 */
async function openProjectForUser(path: string): Promise<void> {
  await openProject(path);
  const { projectPath, activeTab } = store();
  if (projectPath === path && activeTab) store().focusTerminal(activeTab);
}

/** The folder picker, then the chosen folder as the project; cancelling does nothing. */
export async function handleOpenFolder(): Promise<void> {
  const path = await pickFolder();
  if (path) await openProjectForUser(path);
}

/** A tab the user asked for takes the keyboard once it is open. */
async function focusedOnceOpen(opening: Promise<string | undefined>): Promise<string | undefined> {
  const id = await opening;
  if (id) store().focusTerminal(id);
  return id;
}

/** Closes a tab for the user: the tab shown in its place takes the keyboard. */
function closeTabForUser(id: string): void {
  const wasShown = store().activeTab === id;
  closeTab(id);
  const { activeTab } = store();
  if (wasShown && activeTab) store().focusTerminal(activeTab);
}

/** What the shell hands to the views that start these flows. */
export const workspaceOperations = {
  openProject: openProjectForUser,
  closeProject,
  spawnTab: (command?: string, label?: string, env?: Record<string, string>) =>
    focusedOnceOpen(spawnTab(command, label, env)),
  closeTab: closeTabForUser,
  reopenTab: () => focusedOnceOpen(reopenTab()),
  handleOpenFolder,
  pickFolder,
};

export type WorkspaceOperations = typeof workspaceOperations;
