import { useCallback, useEffect, useRef, useState } from 'react';
import { EditorSelection } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { toast } from 'sonner';
import { handleError } from '@/shared/lib/errors';
import { t } from '@/shared/i18n';
import { useAppStore } from '@/store';
import { destroyEditorView, getViewEntry } from '../lib/viewCache';
import { saveEditorTab, unsavedEditorTabs } from '../lib/saveTab';
import { connectionNameOf, isTabDetached } from '../lib/remoteTab';
import type { TabView } from '../lib/createView';
import { isDirty, type EditorTab } from '../store/editorSlice';
import { applySearch, clearSearch, replaceCurrent, replaceEvery, stepMatch, type SearchParams } from '../lib/search';
import { CodeEditor } from './CodeEditor';
import { EditorBreadcrumb } from './EditorBreadcrumb';
import { EditorTabBar } from './EditorTabBar';
import { FindReplacePanel } from './FindReplacePanel';
import { GoToLineDialog } from './GoToLineDialog';
import { UnsavedDialog } from './UnsavedDialog';
import { DiskBar } from './DiskBar';

function activeView(): EditorView | null {
  const { activeEditorTab } = useAppStore.getState();
  if (!activeEditorTab) return null;
  return (getViewEntry(activeEditorTab) as TabView | undefined)?.view ?? null;
}

function sameInStrip(a: EditorTab, b: EditorTab): boolean {
  return (
    a === b ||
    (a.key === b.key &&
      a.path === b.path &&
      a.name === b.name &&
      a.connectionId === b.connectionId &&
      a.language === b.language &&
      isDirty(a) === isDirty(b) &&
      !!a.deletedOnDisk === !!b.deletedOnDisk &&
      (a.diskConflict ?? null) === (b.diskConflict ?? null))
  );
}

/**
 * The open tabs as the panel shows them. Each key's edit reaches the store's copy of the text, and
 * drawing the whole panel again for that cost a render per key; the list changes only when a tab
 * comes, goes, moves or gains or loses its unsaved mark.
 */
function useShownTabs(): EditorTab[] {
  const shown = useRef<EditorTab[]>([]);
  return useAppStore((s) => {
    const last = shown.current;
    const tabs = s.editorTabs;
    if (tabs !== last && (tabs.length !== last.length || tabs.some((tab, i) => !sameInStrip(last[i], tab)))) {
      shown.current = tabs;
    }
    return shown.current;
  });
}

type PanelKey = 'f' | 'g' | 'h';

function panelKeyOf(event: KeyboardEvent): PanelKey | null {
  if (!(event.ctrlKey || event.metaKey) || event.shiftKey || event.altKey) return null;
  if (event.code === 'KeyF') return 'f';
  if (event.code === 'KeyG') return 'g';
  if (event.code === 'KeyH') return 'h';
  return null;
}

/** Tab strip, path line and the active tab's code view, with find and go to line over it. */
export function EditorPanel() {
  const editorTabs = useShownTabs();
  const activeEditorTab = useAppStore((s) => s.activeEditorTab);
  const activeTab = editorTabs.find((tab) => tab.key === activeEditorTab);
  const detached = useAppStore((s) => (activeTab ? isTabDetached(activeTab, s.activeConnections) : false));
  const detachedFrom = useAppStore((s) =>
    activeTab && detached ? connectionNameOf(activeTab, s.activeConnections, s.savedConnections) : '',
  );

  const [pendingClose, setPendingClose] = useState<string | null>(null);
  const [find, setFind] = useState({ open: false, showReplace: false, initialQuery: '' });
  const [counts, setCounts] = useState({ matchCount: 0, currentMatch: 0 });
  const [goToOpen, setGoToOpen] = useState(false);
  const [totalLines, setTotalLines] = useState(1);

  // mod+f, mod+h and mod+g, wherever the focus is (the code view and text fields too).
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const key = panelKeyOf(event);
      if (!key) return;
      event.preventDefault();
      const view = activeView();
      if (key === 'g') {
        setTotalLines(view ? view.state.doc.lines : 1);
        setGoToOpen(true);
        return;
      }
      const main = view?.state.selection.main;
      const initialQuery = view && main && !main.empty ? view.state.sliceDoc(main.from, main.to) : '';
      setFind({ open: true, showReplace: key === 'h', initialQuery });
    };
    window.addEventListener('keydown', onKeyDown, true);
    return () => window.removeEventListener('keydown', onKeyDown, true);
  }, []);

  const onClose = (path: string) => {
    const store = useAppStore.getState();
    if (store.closeEditorTab(path)) {
      destroyEditorView(path);
      return;
    }
    setPendingClose(path);
  };

  const pendingTab = editorTabs.find((tab) => tab.key === pendingClose);

  const saveAndClose = () => {
    const path = pendingClose;
    setPendingClose(null);
    if (!path) return;
    saveEditorTab(path).then(
      (saved) => {
        if (!useAppStore.getState().editorTabs.some((tab) => tab.key === path)) return;
        if (saved) toast.success(t('fileSaved'));
        // A save the learner cancelled (the file changed on the disk) keeps the tab and its text.
        if (unsavedEditorTabs(useAppStore.getState().editorTabs).some((tab) => tab.key === path)) return;
        useAppStore.getState().forceCloseEditorTab(path);
        destroyEditorView(path);
      },
      (err: unknown) => handleError(err, t('failedToSave')),
    );
  };

  const discard = () => {
    const path = pendingClose;
    setPendingClose(null);
    if (!path) return;
    useAppStore.getState().forceCloseEditorTab(path);
    destroyEditorView(path);
  };

  const onSearch = useCallback((params: SearchParams) => {
    const view = activeView();
    if (!view) return;
    setCounts(applySearch(view, params));
  }, []);

  const step = (direction: 'next' | 'prev') => {
    const view = activeView();
    if (!view) return;
    const current = stepMatch(view, direction);
    if (current !== null) setCounts((c) => ({ ...c, currentMatch: current }));
  };

  const closeFind = () => {
    setFind((f) => ({ ...f, open: false }));
    const view = activeView();
    if (!view) return;
    clearSearch(view);
    view.focus();
  };

  const jump = (line: number) => {
    const view = activeView();
    if (!view) return;
    const target = view.state.doc.line(Math.min(line, view.state.doc.lines));
    view.dispatch({
      selection: EditorSelection.cursor(target.from),
      effects: EditorView.scrollIntoView(target.from, { y: 'center' }),
    });
    view.focus();
  };

  if (editorTabs.length === 0) return null;

  return (
    <div data-testid="editor-panel" aria-label={t('editor')} className="flex h-full min-h-0 flex-col bg-[#08080a]">
      <EditorTabBar tabs={editorTabs} activeTab={activeEditorTab} onClose={onClose} />
      <EditorBreadcrumb />
      {detached && (
        <div
          data-testid="editor-remote-detached"
          role="status"
          className="shrink-0 border-y border-m-border bg-m-bg-raised px-3 py-1 text-[11px] text-m-text-secondary"
        >
          {t('editorRemoteDetached').replace('{}', detachedFrom)}
        </div>
      )}
      {activeTab && !detached && <DiskBar tab={activeTab} />}
      <div className="relative min-h-0 flex-1">
        {activeTab ? (
          <CodeEditor key={activeTab.key} tab={activeTab} readOnly={detached} />
        ) : (
          <div className="flex h-full items-center justify-center text-[12px] text-m-text-tertiary">
            {t('noOpenFiles')}
          </div>
        )}
        <FindReplacePanel
          open={find.open}
          showReplace={find.showReplace}
          initialQuery={find.initialQuery}
          matchCount={counts.matchCount}
          currentMatch={counts.currentMatch}
          onSearch={onSearch}
          onNext={() => step('next')}
          onPrev={() => step('prev')}
          onReplace={() => {
            const view = activeView();
            if (view) replaceCurrent(view);
          }}
          onReplaceAll={() => {
            const view = activeView();
            if (view) replaceEvery(view);
          }}
          onClose={closeFind}
        />
        <GoToLineDialog
          open={goToOpen}
          totalLines={totalLines}
          onJump={jump}
          onClose={() => {
            setGoToOpen(false);
            activeView()?.focus();
          }}
        />
      </div>
      <UnsavedDialog
        open={pendingClose !== null}
        fileName={pendingTab?.name ?? ''}
        onSaveAndClose={saveAndClose}
        onDiscard={discard}
        onCancel={() => setPendingClose(null)}
      />
    </div>
  );
}
