import { db } from './bridge';

/**
 * Write-through of one long-lived store value to the settings table: started at
 * once, not awaited; a failure is only logged and the store keeps the new value.
 */
export function persistSetting(key: string, value: string): void {
  db.settings.set(key, value).catch((err: unknown) => {
    console.error('[DB] setting:', key, err);
  });
}
