// The components alone: the app's SSH connection dialog and the preview's server command form,
// each in a React root of its own (with its own copy of the store, nothing else of the app
// mounted), and the app's editor view factory on a bare element. Built as one script the benchmark injects into the app's page.
import { createRoot } from 'react-dom/client';
import { flushSync } from 'react-dom';
import { javascript } from '@codemirror/lang-javascript';
import { createTabView } from '@/features/editor/lib/createView';
import { SshConnectionDialog } from '@/features/ssh/components/SshConnectionDialog';
import { PreviewEmptyState } from '@/features/preview/components/PreviewEmptyState';

declare global {
  interface Window {
    __bareFields: {
      editor: (text: string) => { focus: () => void; destroy: () => void };
      sshDialog: () => { destroy: () => void };
      serverForm: () => { destroy: () => void };
    };
  }
}

window.__bareFields = {
  editor(text) {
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
  },
  sshDialog() {
    const host = document.createElement('div');
    document.body.appendChild(host);
    const root = createRoot(host);
    flushSync(() => root.render(<SshConnectionDialog open onClose={() => {}} />));
    return {
      destroy: () => {
        root.unmount();
        host.remove();
      },
    };
  },
  serverForm() {
    const host = document.createElement('div');
    host.style.cssText =
      'position:fixed;inset:0;z-index:100000;display:flex;align-items:center;justify-content:center;background:#08080a';
    document.body.appendChild(host);
    const root = createRoot(host);
    flushSync(() => root.render(<PreviewEmptyState />));
    return {
      destroy: () => {
        root.unmount();
        host.remove();
      },
    };
  },
};
