import { EditorState, StateEffect } from '@codemirror/state';
import { afterEach, describe, expect, it } from 'vitest';
import { createTabView } from './createView';

const settings = { showLineNumbers: true, wordWrap: false, tabSize: 2 };
const views: { destroy(): void }[] = [];
afterEach(() => views.splice(0).forEach((v) => v.destroy()));

// What the web view would have inserted itself: a typed key's `beforeinput`.
function typed(view: ReturnType<typeof createTabView>['view'], data: string, init: Partial<InputEventInit> = {}) {
  const event = new InputEvent('beforeinput', {
    inputType: 'insertText',
    data,
    bubbles: true,
    cancelable: true,
    ...init,
  });
  view.contentDOM.dispatchEvent(event);
  return event;
}

describe('typed text goes in as the editor transaction', () => {
  it('takes the key from the web view and runs the input handlers', () => {
    const { view } = createTabView('a;', settings, () => {});
    views.push(view);
    document.body.append(view.dom);
    view.dispatch({ selection: { anchor: 1 } });
    const open = typed(view, '(');
    expect(open.defaultPrevented).toBe(true);
    // closeBrackets is an input handler: the bracket closes itself, and is stepped over.
    expect(view.state.doc.toString()).toBe('a();');
    typed(view, 'x');
    typed(view, ')');
    expect(view.state.doc.toString()).toBe('a(x);');
    expect(view.state.selection.main.head).toBe(4);
  });

  it('takes no text into a read-only tab', () => {
    const { view } = createTabView('ab', settings, () => {});
    views.push(view);
    document.body.append(view.dom);
    view.dispatch({ effects: StateEffect.appendConfig.of(EditorState.readOnly.of(true)) });
    typed(view, 'x');
    expect(view.state.doc.toString()).toBe('ab');
  });

  it.each([
    ['a composition', { inputType: 'insertCompositionText' }],
    ['a key typed while composing', { isComposing: true }],
    ['a paragraph', { inputType: 'insertParagraph', data: null }],
  ])('leaves %s to the web view', (_, init) => {
    const { view } = createTabView('ab', settings, () => {});
    views.push(view);
    document.body.append(view.dom);
    const event = typed(view, 'x', init as Partial<InputEventInit>);
    expect(event.defaultPrevented).toBe(false);
    expect(view.state.doc.toString()).toBe('ab');
  });
});
