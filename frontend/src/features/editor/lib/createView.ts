// Builds the one editor view of a tab, with its two reconfigurable slots.
import { closeBrackets, closeBracketsKeymap } from '@codemirror/autocomplete';
import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import { bracketMatching, foldGutter, foldKeymap, indentOnInput } from '@codemirror/language';
import { highlightSelectionMatches, search } from '@codemirror/search';
import { Compartment, EditorState, type Extension } from '@codemirror/state';
import { drawSelection, EditorView, highlightActiveLine, keymap, lineNumbers, type ViewUpdate } from '@codemirror/view';
import { pageStyleNonce } from '@/style/nonce';
import { morivTheme } from './morivTheme';
import { replaceViewText } from './replaceViewText';
import { typedTextAsTransaction } from './typedText';

export interface EditorSettingsValues {
  showLineNumbers: boolean;
  wordWrap: boolean;
  tabSize: number;
}

export interface TabView {
  view: EditorView;
  langCompartment: Compartment;
  settingsCompartment: Compartment;
  takeText: (text: string) => void;
}

export function settingsExtensions(settings: EditorSettingsValues): Extension[] {
  const out: Extension[] = [];
  if (settings.showLineNumbers) out.push(lineNumbers());
  if (settings.wordWrap) out.push(EditorView.lineWrapping);
  out.push(EditorState.tabSize.of(settings.tabSize));
  return out;
}

// All visible search interface is the editor panel's own; the view keeps only the search state.
const hiddenSearchPanel = () => ({ dom: document.createElement('div') });

export function createTabView(
  doc: string,
  settings: EditorSettingsValues,
  onUpdate: (update: ViewUpdate) => void,
  language: Extension = [],
): TabView {
  const langCompartment = new Compartment();
  const settingsCompartment = new Compartment();
  const state = EditorState.create({
    doc,
    extensions: [
      history(),
      drawSelection(),
      indentOnInput(),
      bracketMatching(),
      closeBrackets(),
      typedTextAsTransaction,
      highlightActiveLine(),
      highlightSelectionMatches(),
      search({ createPanel: hiddenSearchPanel, top: false }),
      foldGutter(),
      settingsCompartment.of(settingsExtensions(settings)),
      langCompartment.of(language),
      keymap.of([...defaultKeymap, ...historyKeymap, ...closeBracketsKeymap, ...foldKeymap, indentWithTab]),
      morivTheme,
      // The page's style policy admits only nonced style elements; the view's own rules need it.
      EditorView.cspNonce.of(pageStyleNonce() ?? ''),
      EditorView.updateListener.of(onUpdate),
    ],
  });
  const view = new EditorView({ state });
  return { view, langCompartment, settingsCompartment, takeText: (text) => replaceViewText(view, text) };
}
