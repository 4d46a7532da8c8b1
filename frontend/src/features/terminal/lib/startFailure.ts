// A tab whose program could not be started keeps its place and says why in its emulator, with
// the assistant's install page when it is one: never an empty tab, never only a passing toast.
import { CLI_INSTALL_URLS } from '@/shared/lib/constants';

const FAILED_PREFIX = 'failed-term-';
let nextFailed = 0;
const failures = new Map<string, string>();

/** A fresh id for a tab that has no terminal behind it. */
export function failedTabId(): string {
  return `${FAILED_PREFIX}${nextFailed++}`;
}

export const isFailedTab = (id: string) => id.startsWith(FAILED_PREFIX);

/** The program's own name: the first word of the command, without its folder. */
export function programOf(command: string): string {
  const first = command.trim().split(/\s+/)[0] ?? '';
  return first.slice(first.lastIndexOf('/') + 1);
}

export interface StartFailureTexts {
  /** the heading, such as "Failed to create terminal" */
  title: string;
  /** the install link's words, such as "Install" */
  install: string;
}

/**
 * What the tab shows: the heading, the back end's reason (which names the program and the PATH
 * searched), and the install page of an assistant the app knows.
 */
export function startFailureText(
  command: string | undefined,
  reason: string,
  texts: StartFailureTexts,
  toolName?: string,
): string {
  const lines = [`\x1b[31m${texts.title}\x1b[0m`, ...reason.split(/\r?\n/), ''];
  const program = command ? programOf(command) : '';
  const url = Object.hasOwn(CLI_INSTALL_URLS, program) ? CLI_INSTALL_URLS[program] : undefined;
  if (url) lines.push(`${texts.install} ${toolName ?? program}: ${url}`, '');
  return lines.join('\r\n');
}

export function noteStartFailure(id: string, text: string): void {
  failures.set(id, text);
}

/** The text a failed tab shows, while its tab is open. */
export function startFailureOf(id: string): string | undefined {
  return failures.get(id);
}

export function forgetStartFailure(id: string): void {
  failures.delete(id);
}
