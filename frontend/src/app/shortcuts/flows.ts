// The two shortcut flows that do more than flip a store flag.
import { toast } from 'sonner';
import { t } from '@/shared/i18n';
import { saveEditorTab } from '@/features/editor';
import { handleError } from '@/shared/lib/errors';
import type { LaunchConfig } from '@/shared/lib/types';
import { useAppStore } from '@/store';
import type { ShortcutActions } from './actions';

/**
 * Writes the active editor tab's live text through the tab's own connection (a
 * remote file goes back over SSH, never to the same path on this disk).
 */
export async function saveActiveEditorTab(): Promise<void> {
  const { activeEditorTab } = useAppStore.getState();
  if (!activeEditorTab) return;
  let saved: boolean;
  try {
    saved = await saveEditorTab(activeEditorTab);
  } catch (err) {
    handleError(err, t('failedToSave'));
    return;
  }
  if (saved) toast.success(t('fileSaved'));
}

export interface LaunchCommand {
  command: string;
  label: string;
  env?: Record<string, string>;
}

function isTextMap(value: unknown): value is Record<string, string> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The command line, label and environment that a stored launch configuration starts. */
export function launchCommandOf(config: LaunchConfig): LaunchCommand {
  const label = config.profile_name;
  let payload: unknown;
  try {
    payload = JSON.parse(config.config);
  } catch {
    payload = null;
  }
  if (!isTextMap(payload) || !Array.isArray(payload.args) || !isTextMap(payload.env)) {
    // A stored text that is not a payload still starts the assistant itself.
    return { command: config.cli_name, label };
  }
  const command = [config.cli_name, ...payload.args.map(String)].join(' ');
  const env = Object.keys(payload.env).length > 0 ? (payload.env as Record<string, string>) : undefined;
  return env ? { command, label, env } : { command, label };
}

/** Starts the remembered launch configuration again, when there is one among the loaded ones. */
export function relaunchLastConfig(actions: ShortcutActions): void {
  const { projectPath, lastLaunchConfigId, launchConfigs } = useAppStore.getState();
  if (projectPath === null || !lastLaunchConfigId) return;
  const config = launchConfigs.find((candidate) => candidate.id === lastLaunchConfigId);
  if (!config) return;
  const { command, label, env } = launchCommandOf(config);
  void actions.spawnTab(command, label, env);
}
