import { afterEach, describe, expect, it } from 'vitest';
import { foldGutter, foldEffect } from '@codemirror/language';
import { EditorState } from '@codemirror/state';
import {
  EditorView,
  drawSelection,
  highlightActiveLine,
  highlightActiveLineGutter,
  lineNumbers,
} from '@codemirror/view';
import { morivTheme } from './morivTheme';

let view: EditorView | null = null;
afterEach(() => {
  view?.destroy();
  view?.dom.remove();
  view = null;
});

// A real view with the theme mounted in the document, so its rules reach the computed styles.
function mount(): EditorView {
  const parent = document.createElement('div');
  document.body.appendChild(parent);
  view = new EditorView({
    parent,
    state: EditorState.create({
      doc: 'one\ntwo\nthree',
      extensions: [
        lineNumbers(),
        foldGutter(),
        highlightActiveLine(),
        highlightActiveLineGutter(),
        drawSelection(),
        morivTheme,
      ],
    }),
  });
  return view;
}

// A value as the document writes it back (colours as rgb()), for comparing with computed styles.
function normal(prop: string, value: string): string {
  const probe = document.createElement('div');
  probe.style.setProperty(
    prop.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`),
    value,
  );
  document.body.appendChild(probe);
  const out = getComputedStyle(probe)[prop as never] as string;
  probe.remove();
  return out;
}

function style(root: HTMLElement, selector: string): CSSStyleDeclaration {
  const el = root.querySelector<HTMLElement>(selector);
  expect(el, selector).not.toBeNull();
  return getComputedStyle(el!);
}

describe('morivTheme', () => {
  it('gives the text, gutters and cursor their colours and spacing', () => {
    const v = mount();
    v.focus();
    v.dispatch({ effects: foldEffect.of({ from: 3, to: 7 }) });
    const rows: [string, Partial<Record<string, string>>][] = [
      ['.cm-content', { paddingTop: '8px', paddingBottom: '8px' }],
      ['.cm-gutters', { color: '#18181d', borderRight: '1px solid rgba(255, 255, 255, 0.03)', paddingLeft: '8px' }],
      ['.cm-activeLineGutter', { color: '#8a8780' }],
      ['.cm-foldPlaceholder', { backgroundColor: '#18181d', color: '#8a8780', border: '1px solid #5a5854' }],
      ['.cm-cursor', { borderLeft: '2px solid #c4a882' }],
      ['.cm-selectionBackground', { backgroundColor: 'rgba(196, 168, 130, 0.15)' }],
    ];
    // The cursor and selection layers are drawn after a layout pass, which the test document lacks.
    for (const name of ['cm-cursor', 'cm-selectionBackground']) {
      const el = document.createElement('div');
      el.className = name;
      v.scrollDOM.appendChild(el);
    }
    for (const [selector, expected] of rows) {
      const s = style(v.dom, selector);
      for (const [prop, value] of Object.entries(expected))
        expect(s[prop as never], `${selector} ${prop}`).toBe(normal(prop, value!));
    }
  });
});
