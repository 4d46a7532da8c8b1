// The start-up sequence's reads. The entry sends them before it draws the first screen, and the
// sequence takes up their answers when it runs.
import { cli, db } from '@/shared/lib/bridge';

/** The sequence's first reads, each a call of its own; none depends on another's answer. */
export interface StartupReads {
  tools: Promise<unknown>;
  shell: Promise<unknown>;
  settings: Promise<Record<string, string>>;
  projects: ReturnType<typeof db.projects.list>;
  locale: Promise<string | null>;
  mentorOpen: Promise<string | null>;
  mentorWidth: Promise<string | null>;
}

/** Rejections are handled where each answer is used; until then they are not "unhandled". */
export function kept<T>(answer: Promise<T>): Promise<T> {
  answer.catch(() => {});
  return answer;
}

// Sent together, in the order the steps use them: the host answers them one after another in
// arrival order, and nothing the steps before a read do writes what it reads.
function sendStartupReads(): StartupReads {
  return {
    tools: kept(cli.detectTools()),
    shell: kept(cli.detectShell()),
    settings: kept(db.settings.getAll()),
    projects: kept(db.projects.list()),
    locale: kept(db.settings.get('locale')),
    mentorOpen: kept(db.settings.get('mentorOpen')),
    mentorWidth: kept(db.settings.get('mentorWidth')),
  };
}

let earlyReads: StartupReads | null = null;

/**
 * Sends the start-up sequence's reads before the first drawing, so the host answers them while
 * the page draws; the sequence takes them up when it runs.
 */
export function sendStartupReadsEarly(): void {
  earlyReads ??= sendStartupReads();
}

/** The reads sent early, once; else they are sent now. */
export function takeStartupReads(): StartupReads {
  const reads = earlyReads ?? sendStartupReads();
  earlyReads = null;
  return reads;
}
