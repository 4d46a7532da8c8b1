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

/** The stored locale wins; with none stored, the operating system's language decides. */
export async function resolveLocale(): Promise<void> {
  let stored: string | null;
  try {
    stored = await db.settings.get('locale');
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

export async function restoreMentorPanel(): Promise<void> {
  try {
    const open = await db.settings.get('mentorOpen');
    const width = await db.settings.get('mentorWidth');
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

export async function findLastProject(): Promise<string | null> {
  let path: string | null;
  try {
    path = await db.settings.get('lastProjectPath');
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

/** Steps 1 to 8: detection, hydration, locale, session, mentor panel, last project. */
export async function runStartupSequence(hooks: StartupHooks): Promise<void> {
  const store = useAppStore.getState;

  cli
    .detectTools()
    .then((tools) => store().setCliTools(Array.isArray(tools) ? tools : []))
    .catch(() => {});
  cli
    .detectShell()
    .then((shell) => hooks.onDefaultShell(String(shell ?? '')))
    .catch(() => {});
  requestNotificationPermission();

  await attempt(() => store().loadSettingsFromDB());
  await attempt(() => store().loadProjectFromDB());
  await attempt(resolveLocale);
  await attempt(() => store().loadSession());
  await attempt(restoreMentorPanel);

  const lastProject = await findLastProject();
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
