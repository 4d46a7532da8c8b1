// The baseline view: the app's own editor view (same extensions, theme and grammar) on a bare
// element, with nothing of the app around it. Built as one script the benchmark injects.
import { javascript } from '@codemirror/lang-javascript';
import { createTabView } from '@/features/editor/lib/createView';

declare global {
  interface Window {
    __bareEditor: (text: string) => { focus: () => void; destroy: () => void };
  }
}

window.__bareEditor = (text: string) => {
  const host = document.createElement('div');
  host.style.cssText = 'position:fixed;inset:0;z-index:100000;background:#08080a';
  document.body.appendChild(host);
  const entry = createTabView(text, { showLineNumbers: true, wordWrap: false, tabSize: 2 }, () => {});
  entry.view.dispatch({ effects: entry.langCompartment.reconfigure(javascript({ typescript: true })) });
  entry.view.dom.style.height = '100%';
  host.appendChild(entry.view.dom);
  return {
    focus: () => entry.view.focus(),
    destroy: () => {
      entry.view.destroy();
      host.remove();
    },
  };
};
