// The start-up sequence run once when App is first shown. Every step catches its
// own failure and the sequence goes on, so a back end that fails every call still
// ends with the main window shown and the splash window closed.
import { cli, db, system } from '@/shared/lib/bridge';
import { getLocale, localeFromOsLanguage, setLocale } from '@/shared/i18n';
import { closeWindowByLabel, showCurrentWindow } from '@/shared/lib/window';
import { clampMentorWidth } from '@/features/chat';
import { useAppStore } from '@/store';

export const LEGACY_PROJECT_PATH_KEY = 'moriv-project-path';

export interface StartupHooks {
  /** receives the detected default shell whenever it answers */
  onDefaultShell: (shell: string) => void;
  /** opens the last project; goes on by itself, not awaited */
  openProject: (path: string) => void;
}

function requestNotificationPermission(): void {
  try {
    if (typeof Notification === 'undefined' || Notification.permission !== 'default') return;
    const pending = Notification.requestPermission();
    if (pending && typeof pending.catch === 'function') pending.catch(() => {});
  } catch {
    // A page without desktop notifications simply goes without.
  }
}

/**
 * The stored locale (`answer`, already asked for) wins; with none stored, the operating system's
 * language decides.
 */
export async function resolveLocale(answer: Promise<string | null>): Promise<void> {
  let stored: string | null;
  try {
    stored = await answer;
  } catch {
    // The database failed: keep the page's language and do not ask the system either.
    return;
  }
  try {
    if (stored) {
      const value: unknown = JSON.parse(stored);
      if ((value === 'en' || value === 'ru') && value !== getLocale()) await setLocale(value);
      return;
    }
    const osLanguage = await system.getOsLocale();
    const locale = localeFromOsLanguage(String(osLanguage ?? ''));
    if (locale !== getLocale()) await setLocale(locale);
  } catch {
    // Not JSON, no answer, or the table did not load: the entry's locale stays.
  }
}

/** A stored width as a number, or undefined when it does not read as a finite one. */
function storedWidth(text: string): number | undefined {
  if (text.trim() === '') return undefined;
  const value = Number(text);
  return Number.isFinite(value) ? value : undefined;
}

/** `answers`: the panel's two reads, already sent. */
export async function restoreMentorPanel(answers: {
  open: Promise<string | null>;
  width: Promise<string | null>;
}): Promise<void> {
  try {
    const open = await answers.open;
    const width = await answers.width;
    const patch: { mentorOpen?: boolean; mentorWidth?: number } = {};
    if (typeof open === 'string') patch.mentorOpen = open === 'true';
    if (typeof width === 'string') {
      const value = storedWidth(width);
      if (value !== undefined) patch.mentorWidth = clampMentorWidth(value);
    }
    if (Object.keys(patch).length > 0) useAppStore.setState(patch);
  } catch {
    // The chat slice's defaults stay.
  }
}

/** `answer`: the stored last project's read, already sent. */
export async function findLastProject(answer: Promise<string | null>): Promise<string | null> {
  let path: string | null;
  try {
    path = await answer;
  } catch {
    path = null;
  }
  if (!path) {
    try {
      path = globalThis.localStorage?.getItem(LEGACY_PROJECT_PATH_KEY) ?? null;
    } catch {
      path = null;
    }
  }
  return path || null;
}

async function attempt(step: () => Promise<unknown>): Promise<void> {
  try {
    await step();
  } catch {
    // Each step's own failure handling already left the defaults in place.
  }
}

/** Rejections are handled where each answer is used; until then they are not "unhandled". */
function kept<T>(answer: Promise<T>): Promise<T> {
  answer.catch(() => {});
  return answer;
}

// The sequence's first reads: none depends on another's answer, so they go out together, in the
// order the steps use them. The stored settings come in one answer, and the locale, the mentor
// panel and the last project are taken from it instead of a read each: no step waits for a later
// answer of the host's serial thread, and the system's language (asked only when no locale is
// stored) goes out once the settings and projects are in.
function sendStartupReads() {
  const tools = kept(cli.detectTools());
  const shell = kept(cli.detectShell());
  const settings = kept(db.settings.getAll());
  const stored = (key: string) => kept(settings.then((all) => (all && typeof all[key] === 'string' ? all[key] : null)));
  return {
    tools,
    shell,
    settings,
    projects: kept(db.projects.list()),
    locale: stored('locale'),
    mentorOpen: stored('mentorOpen'),
    mentorWidth: stored('mentorWidth'),
    lastProject: stored('lastProjectPath'),
  };
}

/** Steps 1 to 8: detection, hydration, locale, session, mentor panel, last project. */
export async function runStartupSequence(hooks: StartupHooks): Promise<void> {
  const store = useAppStore.getState;
  const reads = sendStartupReads();

  reads.tools.then((tools) => store().setCliTools(Array.isArray(tools) ? tools : [])).catch(() => {});
  reads.shell.then((shell) => hooks.onDefaultShell(String(shell ?? ''))).catch(() => {});
  requestNotificationPermission();

  // The answers are taken in the order the steps always had.
  await attempt(() => store().loadSettingsFromDB(reads.settings));
  await attempt(() => store().loadProjectFromDB(reads.projects));
  await attempt(() => resolveLocale(reads.locale));
  await attempt(() => store().loadSession());
  await attempt(() => restoreMentorPanel({ open: reads.mentorOpen, width: reads.mentorWidth }));

  const lastProject = await findLastProject(reads.lastProject);
  if (lastProject) {
    try {
      hooks.openProject(lastProject);
    } catch (err) {
      console.error('[openProject]', err);
    }
  }
}

/**
 * Step 10: show this page's window and close the splash window. Neither is awaited by the
 * start-up; the promise settles once the host has answered the show (either way).
 */
export function revealMainWindow(): Promise<void> {
  const shown = showCurrentWindow().then(
    () => {},
    () => {},
  );
  closeWindowByLabel('splash').catch(() => {});
  return shown;
}
