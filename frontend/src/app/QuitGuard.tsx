import { useEffect } from 'react';
import { UnsavedDialog } from '@/features/editor';
import { OnceShown } from '@/shared/lib/lazy';
import { onCloseRequested } from '@/shared/lib/window';
import { requestQuit } from './quitFlow';
import { useUnsavedQuestion } from './useUnsavedQuestion';

/** Takes the main window's close and the menu's Quit, and asks the dirty-tab question for all tabs at once. */
export function QuitGuard() {
  const { files, ask, decide } = useUnsavedQuestion();

  useEffect(() => {
    const subscribed = onCloseRequested(() => void requestQuit(ask));
    return () => void subscribed.then((stop) => stop());
  }, [ask]);

  // Drawn from its first question on: a closed dialog still costs the first drawing its code.
  return (
    <OnceShown when={files !== null}>
      <UnsavedDialog
        open={files !== null}
        fileName={(files ?? []).join(', ')}
        onSaveAndClose={() => decide('save')}
        onDiscard={() => decide('discard')}
        onCancel={() => decide('cancel')}
      />
    </OnceShown>
  );
}
