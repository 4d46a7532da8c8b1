import { t } from '@/shared/i18n';
import { cn } from '@/lib/utils';
import { useAppStore } from '@/store';
import { isDirty } from '../store/editorSlice';

/** Until the code view lands: the open files as a tab strip. */
export function EditorPanel() {
  const editorTabs = useAppStore((s) => s.editorTabs);
  const activeEditorTab = useAppStore((s) => s.activeEditorTab);
  return (
    <div data-testid="editor-panel" aria-label={t('editor')} className="flex h-full min-h-0 flex-col">
      <div className="flex h-9 shrink-0 items-center gap-0.5 border-b border-m-border px-1.5">
        {editorTabs.map((tab) => (
          <span
            key={tab.path}
            className={cn(
              'flex h-7 items-center gap-1.5 rounded-md px-2 text-[12px]',
              tab.path === activeEditorTab ? 'bg-white/[0.06] text-m-text' : 'text-m-text-tertiary',
            )}
          >
            {tab.name}
            {isDirty(tab) && <span aria-label={t('unsavedChanges')} className="size-1.5 rounded-full bg-m-accent" />}
          </span>
        ))}
      </div>
    </div>
  );
}
