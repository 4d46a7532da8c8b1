import { toast } from 'sonner';
import { captureException } from './analytics';

/** The text of a failure: an Error's message, anything else as a string. */
export function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

/** The failure with its kind in front ("TypeError: …"), as the mentor's answers show it. */
export function kindAndMessageOf(error: unknown): string {
  if (error instanceof Error) return `${error.name}: ${error.message}`;
  return String(error);
}

/** Reports one failure: console line, error notification and crash report. Never throws. */
export function handleError(error: unknown, context?: string): void {
  try {
    const message = messageOf(error);
    const prefix = context ? `${context}: ` : '';
    console.error(`[Moriv] ${prefix}${message}`);
    toast.error(`${prefix}${message}`);
    const reported = error instanceof Error ? error : new Error(message);
    captureException(reported, { tags: { context: context ?? 'unknown' } });
  } catch {
    // Reporting must never become a second failure.
  }
}

/** Runs the operation; on failure reports it through `handleError` and gives null. */
export async function trySafe<T>(operation: () => Promise<T>, context?: string): Promise<T | null> {
  try {
    return await operation();
  } catch (error) {
    handleError(error, context);
    return null;
  }
}
