// The page-wide listeners of the workspace around a view under test, as the shell registers them,
// removed again after each test.
import { afterEach } from 'vitest';
import { registerWorkspaceListeners } from '@/app/workspaceListeners';

const active: (() => void)[] = [];
afterEach(() => active.splice(0).forEach((remove) => remove()));

export function withWorkspaceListeners(): void {
  active.push(registerWorkspaceListeners({ onCheckUpdates: () => {}, onOpenUpdateDialog: () => {} }));
}
