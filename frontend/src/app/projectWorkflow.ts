// The workspace's project and terminal-tab flows. Each runs once, here, and reads
// the store at the moment it runs (never values captured by a view).
import { toast } from 'sonner';
import { failedTabId, noteStartFailure, startFailureText, startOutputRouter } from '@/features/terminal';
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
  return allSaved;
}

// ---- terminal tabs ------------------------------------------------------------

// A remote tab's saved row names its connection where a local one names its folder, so a
// restore brings it back on that connection and never as a local shell.
const REMOTE_CWD = 'ssh://';

function remoteConnectionOf(row: Pick<TerminalSession, 'cwd'>): string | null {
  return row.cwd?.startsWith(REMOTE_CWD) ? row.cwd.slice(REMOTE_CWD.length) : null;
}

interface TabRequest {
  command?: string;
  label?: string;
  env?: Record<string, string>;
  /** the connection to open it on; by default the active one, else a local terminal */
  connectionId?: string;
}

async function openTab({ command, label, env, connectionId: onConnection }: TabRequest): Promise<string | undefined> {
  const { projectPath, projectId, settings, tabs, activeConnectionId } = store();
  let id: string;
  let connectionId: string | undefined;
  const remote = onConnection ?? activeConnectionId;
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
    if (!remote) openFailedTab(command, label, messageOf(err));
    return undefined;
  }
  const tabLabel = label || command || t('terminal');
  const sessionId = projectId ? newSessionId() : undefined;
  store().addTab({
    id,
    label: tabLabel,
    command: command || 'shell',
    ...(connectionId ? { connectionId } : {}),
    ...(sessionId ? { sessionId } : {}),
  });
  // A remote tab runs the login shell whatever was asked, so only a local one ran the command.
  if (command && !connectionId) store().addActivity({ type: 'command', label: command });
  if (projectId && sessionId) {
    db.sessions
      .save({
        id: sessionId,
        project_id: projectId,
        label: tabLabel,
        command: connectionId ? null : (command ?? null),
        cwd: connectionId ? `${REMOTE_CWD}${connectionId}` : projectPath,
        sort_order: tabs.length,
      })
      .catch((err: unknown) => console.error('[DB] save session:', err));
  }
  return id;
}

// A local program that could not start keeps a tab of its own, which says why and where to get
// an assistant; it has no terminal and no saved row.
function openFailedTab(command: string | undefined, label: string | undefined, reason: string): void {
  const id = failedTabId();
  const tool = command ? store().cliTools.find((tool) => tool.bin === command.trim().split(/\s+/)[0]) : undefined;
  const texts = { title: t('failedToSpawnTerminal'), install: t('onboardingCliInstall') };
  noteStartFailure(id, startFailureText(command, reason, texts, tool?.name));
  store().addTab({ id, label: label || command || t('terminal'), command: command || 'shell' });
  store().markExited(id);
}

/** Opens a terminal tab; resolves to its id, or undefined when the terminal failed to start. */
export function spawnTab(command?: string, label?: string, env?: Record<string, string>): Promise<string | undefined> {
  return openTab({ command, label, env });
}

function closeTerminalOf(id: string): void {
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
  const command = top.command && top.command !== 'shell' ? top.command : undefined;
  return spawnTab(command, top.label);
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
interface WaitingTab {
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
    const connected = new Set(state.activeConnections.map((c) => c.id));
    const ready = waitingTabs.filter((w) => w.projectId === state.projectId && connected.has(w.connectionId));
    if (ready.length === 0) return;
    waitingTabs = waitingTabs.filter((w) => !ready.includes(w));
    if (waitingTabs.length === 0) forgetWaitingTabs();
    void (async () => {
      for (const { row, connectionId } of ready) {
        // The tab is saved again under a fresh row as it opens.
        db.sessions.close(row.id).catch((err: unknown) => console.error('[DB] close session:', err));
        await openTab({ label: row.label, connectionId });
      }
    })();
  });
}

/** True when tabs were restored; false means the default tab is wanted. */
async function restoreSessions(projectId: string): Promise<boolean> {
  let rows: TerminalSession[];
  try {
    rows = await db.sessions.list(projectId);
    await db.sessions.closeAll(projectId);
  } catch (err) {
    console.error('[DB] restore sessions:', err);
    return false;
  }
  if (rows.length === 0) return false;
  let opened = 0;
  for (const row of rows) {
    const connectionId = remoteConnectionOf(row);
    if (connectionId === null) {
      const command = row.command && row.command !== 'shell' ? row.command : undefined;
      await spawnTab(command, row.label);
      opened += 1;
    } else if (store().activeConnections.some((c) => c.id === connectionId)) {
      await openTab({ label: row.label, connectionId });
      opened += 1;
    } else {
      const { id, project_id, label, command, cwd, sort_order } = row;
      db.sessions
        .save({ id, project_id, label, command, cwd, sort_order })
        .catch((err: unknown) => console.error('[DB] save session:', err));
      waitingTabs.push({ projectId, row, connectionId });
      restoreWhenConnected();
    }
  }
  // Only tabs that wait for their connection: the project still opens with a terminal.
  return opened > 0;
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
  if (!(await restoreSessions(project.id))) await spawnDefaultTab();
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
  s.setFileTree([]);
  void s.setProject(null);
  s.setPreviewUrl(null);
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
