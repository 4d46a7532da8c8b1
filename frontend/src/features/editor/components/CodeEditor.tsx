import { memo, useEffect, useRef } from 'react';
import { EditorState, type Extension } from '@codemirror/state';
import type { EditorView, ViewUpdate } from '@codemirror/view';
import { useAppStore } from '@/store';
import type { EditorTab } from '../store/editorSlice';
import { getViewEntry, hasViewEntry, setViewEntry } from '../lib/viewCache';
import { createTabView, settingsExtensions, type EditorSettingsValues, type TabView } from '../lib/createView';
import { languageAhead, loadedLanguage, loadLanguage } from '../lib/languages';
import { noteEdit } from '../lib/pendingEdits';
import { noteCursor, showCursor } from '../lib/cursorReport';

function reportFrom(key: string) {
  return (update: ViewUpdate) => {
    // The cursor first, so the status bar never shows a line the tab's text does not have yet.
    if (update.docChanged || update.selectionSet) noteCursor(key, update.view);
    if (update.docChanged) {
      const { view } = update;
      noteEdit(key, () => {
        // A view closed or replaced meanwhile has nothing more to say about the tab.
        if (getViewEntry(key)?.view !== view) return;
        const latest = useAppStore.getState();
        // The tab keeps the file's own line breaks, so saving writes them back.
        const tab = latest.editorTabs.find((candidate) => candidate.key === key);
        if (!tab) return;
        const doc = view.state.doc;
        latest.updateTabContent(key, doc.sliceString(0, doc.length, tab.lineBreak));
      });
    }
  };
}

// A read-only view still selects and copies; it only refuses edits.
function surfaceExtensions(settings: EditorSettingsValues, readOnly: boolean) {
  return readOnly ? [...settingsExtensions(settings), EditorState.readOnly.of(true)] : settingsExtensions(settings);
}

function surfaceKey({ showLineNumbers, wordWrap, tabSize }: EditorSettingsValues, readOnly: boolean): string {
  return `${showLineNumbers}|${wordWrap}|${tabSize}|${readOnly}`;
}

/** The tab's view, taken from the cache or created on its first showing. */
function viewOf(tab: EditorTab): { entry: TabView; created: boolean } {
  const cached = getViewEntry(tab.key) as TabView | undefined;
  if (cached) return { entry: cached, created: false };
  const { settings, editorTabs } = useAppStore.getState();
  const { showLineNumbers, wordWrap, tabSize } = settings;
  // The panel's copy of the tab may predate the store's text of it.
  const content = editorTabs.find((candidate) => candidate.key === tab.key)?.content ?? tab.content;
  // With its grammar loaded already, the view parses and draws the text once.
  const language = loadedLanguage(tab.language) as Extension | undefined;
  const entry = createTabView(content, { showLineNumbers, wordWrap, tabSize }, reportFrom(tab.key), language);
  setViewEntry(tab.key, entry);
  if (language) return { entry, created: true };
  void loadLanguage(tab.language).then((support) => {
    // The tab may have closed while the grammar loaded.
    if (support && hasViewEntry(tab.key) && getViewEntry(tab.key) === entry) {
      entry.view.dispatch({ effects: entry.langCompartment.reconfigure(support as Extension) });
    }
  });
  return { entry, created: true };
}

interface CodeEditorProps {
  tab: EditorTab;
  readOnly?: boolean;
}

/**
 * The editing surface of one tab; a fresh instance per tab key. The tab is read when its view
 * is made, so a new copy of the same tab (its text followed the view) draws nothing.
 */
export const CodeEditor = memo(CodeEditorView, (a, b) => a.tab.key === b.tab.key && a.readOnly === b.readOnly);

function CodeEditorView({ tab, readOnly = false }: CodeEditorProps) {
  const container = useRef<HTMLDivElement>(null);
  const showLineNumbers = useAppStore((s) => s.settings.showLineNumbers);
  const wordWrap = useAppStore((s) => s.settings.wordWrap);
  const tabSize = useAppStore((s) => s.settings.tabSize);
  const entryRef = useRef<TabView | null>(null);
  const applied = useRef('');
  // Read when the view is shown, which may be after the grammar it waited for has loaded.
  const readOnlyNow = useRef(readOnly);
  readOnlyNow.current = readOnly;

  useEffect(() => {
    const host = container.current;
    if (!host) return;
    let shown: EditorView | null = null;
    let gone = false;
    const show = () => {
      if (gone) return;
      const { entry, created } = viewOf(tab);
      entryRef.current = entry;
      const { view } = entry;
      shown = view;
      host.appendChild(view.dom);
      const { settings } = useAppStore.getState();
      const readOnly = readOnlyNow.current;
      // A new view has the settings already; the same again would lay out a large text twice.
      if (!created || readOnly) {
        view.dispatch({ effects: entry.settingsCompartment.reconfigure(surfaceExtensions(settings, readOnly)) });
      }
      applied.current = surfaceKey(settings, readOnly);
      const saved = useAppStore.getState().editorTabs.find((candidate) => candidate.key === tab.key)?.scrollPos;
      if (saved) {
        view.scrollDOM.scrollTop = saved.top;
        view.scrollDOM.scrollLeft = saved.left;
      }
      view.focus();
      // The status bar shows the shown view's cursor from the start, and a cached view's kept selection.
      showCursor(tab.key, view);
    };
    // The grammar the opener asked for as it read the file is waited for, so the new view is made
    // with it rather than parsing and drawing the whole text again when it comes.
    const grammar = hasViewEntry(tab.key) ? undefined : languageAhead(tab.language);
    if (grammar) void grammar.then(show);
    else show();
    return () => {
      gone = true;
      const view = shown;
      if (!view) return;
      useAppStore
        .getState()
        .updateTabScroll(tab.key, { top: view.scrollDOM.scrollTop, left: view.scrollDOM.scrollLeft });
      if (view.dom.parentNode === host) host.removeChild(view.dom);
      entryRef.current = null;
    };
    // The view is bound to the tab; the store's copy of the text never flows back into it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [tab.key]);

  useEffect(() => {
    const entry = entryRef.current;
    const wanted = surfaceKey({ showLineNumbers, wordWrap, tabSize }, readOnly);
    if (!entry || applied.current === wanted) return;
    applied.current = wanted;
    entry.view.dispatch({
      effects: entry.settingsCompartment.reconfigure(
        surfaceExtensions({ showLineNumbers, wordWrap, tabSize }, readOnly),
      ),
    });
  }, [showLineNumbers, wordWrap, tabSize, readOnly]);

  // Placed out of the flow over its panel's box: in the flow, each key's change in the view
  // made the flex columns around it lay the view out again (its height is a percentage of
  // theirs), which cost more than the key itself.
  return (
    <div
      ref={container}
      data-testid="code-editor"
      data-readonly={readOnly}
      className="absolute inset-0 z-0 overflow-hidden [&>.cm-editor]:h-full"
    />
  );
}
