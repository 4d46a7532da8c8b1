import { useHostEvent } from '@/shared/hooks/useHostEvent';
import { SettingsDialog } from '@/features/settings';
import { useAppStore } from '@/store';
import { TitleBar } from './TitleBar';

/** The frame the workspace will fill: title bar, an empty content area, the settings dialog. */
export function WorkspaceShell() {
  useHostEvent<null>('menu://settings', () => useAppStore.getState().setSettingsOpen(true));

  return (
    <div className="flex h-full w-full flex-col">
      <TitleBar />
      <main data-testid="workspace-area" className="relative flex min-h-0 flex-1" />
      <SettingsDialog />
    </div>
  );
}
