import { afterEach, describe, expect, it } from 'vitest';
import { Profiler } from 'react';
import { act, render, screen, waitFor } from '@testing-library/react';
import { language } from '@codemirror/language';
import type { EditorView } from '@codemirror/view';
import { TooltipProvider } from '@/components/ui/tooltip';
import { fakeHost } from '@/test/fakeHost';
import { useAppStore } from '@/store';
import { destroyAllEditorViews, destroyEditorView, getViewEntry, liveEditorViews } from '../lib/viewCache';
import { saveEditorTab, unsavedEditorTabs } from '../lib/saveTab';
import { flushPendingEdits } from '../lib/pendingEdits';
import { clearLanguageCache, languageAhead, loadLanguage, loadLanguageAhead } from '../lib/languages';
import type { TabView } from '../lib/createView';
import { EditorPanel } from './EditorPanel';

afterEach(() => destroyAllEditorViews());

const renderPanel = () =>
  render(
    <TooltipProvider>
      <EditorPanel />
    </TooltipProvider>,
  );

const viewOf = (key: string) => (getViewEntry(key) as TabView).view;
const tabOf = (key: string) => useAppStore.getState().editorTabs.find((tab) => tab.key === key);

/** A key typed at the end of the document, as the view's input handling dispatches it. */
function typeAtEnd(view: EditorView, text: string) {
  act(() => {
    const end = view.state.doc.length;
    view.dispatch({
      changes: { from: end, insert: text },
      selection: { anchor: end + text.length },
      userEvent: 'input.type',
    });
  });
}

function openAndShow(path: string, text: string) {
  act(() => useAppStore.getState().openFile(path, text));
  return viewOf(path);
}

describe('the code view and the tab text', () => {
  // Each reader is asked straight after the key, before any frame: none of them may miss it.
  it.each([
    [
      'a save writes the key just typed',
      async (key: string) => {
        expect(await saveEditorTab(key)).toBe(true);
        expect(fakeHost.callsTo('write_file').map((c) => c.args?.content)).toEqual(['let a = 1;!']);
        expect(tabOf(key)).toMatchObject({ content: 'let a = 1;!', savedContent: 'let a = 1;!' });
      },
    ],
    [
      'a close is refused for the unsaved key',
      (key: string) => {
        expect(useAppStore.getState().closeEditorTab(key)).toBe(false);
        expect(tabOf(key)?.content).toBe('let a = 1;!');
      },
    ],
    [
      'the unsaved-changes question names the tab',
      (key: string) => {
        expect(unsavedEditorTabs(useAppStore.getState().editorTabs).map((tab) => tab.key)).toEqual([key]);
      },
    ],
  ])('%s', async (_name, check) => {
    renderPanel();
    const view = openAndShow('/p/a.ts', 'let a = 1;');
    typeAtEnd(view, '!');
    await check('/p/a.ts');
  });

  it('follows the view once the frame is drawn, keeping CR LF line breaks, and an undo makes the tab clean again', async () => {
    renderPanel();
    const view = openAndShow('/p/crlf.txt', 'one\r\ntwo\r\n');
    typeAtEnd(view, 'three');
    await waitFor(() => expect(tabOf('/p/crlf.txt')?.content).toBe('one\r\ntwo\r\nthree'));
    expect(useAppStore.getState().cursorInfo).toEqual({ line: 3, col: 6, selected: 0 });
    act(() => {
      view.dispatch({ changes: { from: view.state.doc.length - 5, to: view.state.doc.length } });
    });
    await waitFor(() => expect(tabOf('/p/crlf.txt')?.content).toBe('one\r\ntwo\r\n'));
    expect(unsavedEditorTabs(useAppStore.getState().editorTabs)).toEqual([]);
  });

  it('keeps the edits of a tab switched away from at once, and shows them when it comes back', async () => {
    renderPanel();
    const a = openAndShow('/p/a.ts', 'a');
    typeAtEnd(a, 'A');
    openAndShow('/p/b.ts', 'b');
    await waitFor(() => expect(tabOf('/p/a.ts')?.content).toBe('aA'));
    act(() => useAppStore.getState().setActiveEditorTab('/p/a.ts'));
    expect(viewOf('/p/a.ts')).toBe(a);
    expect(a.state.doc.toString()).toBe('aA');
  });

  it('a discarded edit never reaches the tab that opens the same file again', () => {
    renderPanel();
    const view = openAndShow('/p/a.ts', 'disk');
    typeAtEnd(view, ' edit');
    act(() => {
      useAppStore.getState().forceCloseEditorTab('/p/a.ts');
      destroyEditorView('/p/a.ts');
    });
    openAndShow('/p/a.ts', 'disk');
    act(() => flushPendingEdits());
    expect(tabOf('/p/a.ts')).toMatchObject({ content: 'disk', savedContent: 'disk' });
  });

  it('keys typed within one frame write the cursor to the store once, and a tab switched to at once shows its own', async () => {
    renderPanel();
    const a = openAndShow('/p/a.ts', 'let a = 1;');
    let writes = 0;
    const stop = useAppStore.subscribe((s, previous) => {
      if (s.cursorInfo !== previous.cursorInfo) writes++;
    });
    typeAtEnd(a, 'x');
    typeAtEnd(a, 'y');
    typeAtEnd(a, 'z');
    await waitFor(() => expect(useAppStore.getState().cursorInfo).toEqual({ line: 1, col: 14, selected: 0 }));
    stop();
    expect(writes).toBe(1);

    typeAtEnd(a, '!');
    openAndShow('/p/b.ts', 'b\nbb');
    await waitFor(() => expect(tabOf('/p/a.ts')?.content).toBe('let a = 1;xyz!'));
    expect(useAppStore.getState().cursorInfo).toEqual({ line: 1, col: 1, selected: 0 });
  });

  it('draws the panel again only when a tab gains or loses its unsaved mark, not for each key', async () => {
    let draws = 0;
    render(
      <Profiler id="panel" onRender={() => draws++}>
        <TooltipProvider>
          <EditorPanel />
        </TooltipProvider>
      </Profiler>,
    );
    const view = openAndShow('/p/a.ts', 'let a = 1;');
    const mark = () => screen.getByTestId('editor-tab').getAttribute('data-dirty');
    const steps: [string, () => void, string, string][] = [
      ['the first key marks the tab', () => typeAtEnd(view, 'x'), 'let a = 1;x', 'true'],
      ['a second key', () => typeAtEnd(view, 'y'), 'let a = 1;xy', 'true'],
      ['a third key', () => typeAtEnd(view, 'z'), 'let a = 1;xyz', 'true'],
      [
        'taking the keys out again clears the mark',
        () => act(() => void view.dispatch({ changes: { from: 10, to: 13 } })),
        'let a = 1;',
        'false',
      ],
    ];
    const drawn: Record<string, boolean> = {};
    for (const [name, step, content, dirty] of steps) {
      draws = 0;
      step();
      await waitFor(() => expect(tabOf('/p/a.ts')?.content).toBe(content));
      await waitFor(() => expect(mark()).toBe(dirty));
      drawn[name] = draws > 0;
    }
    expect(drawn).toEqual({
      'the first key marks the tab': true,
      'a second key': false,
      'a third key': false,
      'taking the keys out again clears the mark': true,
    });
  });

  it('makes the view of a file whose grammar has loaded with the grammar, not parsing its text a second time', async () => {
    expect(await loadLanguage('ts')).not.toBeNull();
    renderPanel();
    const view = openAndShow('/p/a.ts', 'let a = 1;');
    expect(view.state.facet(language)?.name).toBe('typescript');
  });

  it('waits for the grammar its opener asked for, so the view of the file is made once, with it', async () => {
    clearLanguageCache();
    renderPanel();
    loadLanguageAhead('ts');
    const grammar = languageAhead('ts');
    act(() => useAppStore.getState().openFile('/p/b.ts', 'let b = 2;'));
    expect(getViewEntry('/p/b.ts')).toBeUndefined();
    await act(async () => void (await grammar));
    await waitFor(() => expect(getViewEntry('/p/b.ts')).toBeDefined());
    expect(viewOf('/p/b.ts').state.facet(language)?.name).toBe('typescript');
    expect(useAppStore.getState().cursorInfo).toEqual({ line: 1, col: 1, selected: 0 });
  });
});

describe('views of closed tabs', () => {
  it('a tab closed by any path leaves no view behind; the open ones keep theirs', () => {
    renderPanel();
    const a = openAndShow('/p/a.ts', 'a');
    typeAtEnd(a, ' edit');
    openAndShow('/p/b.ts', 'b');
    openAndShow('/p/c.ts', 'c');
    const d = openAndShow('/p/d.ts', 'd');
    expect(liveEditorViews().sort()).toEqual(['/p/a.ts', '/p/b.ts', '/p/c.ts', '/p/d.ts']);
    // Closed through the store alone, as a caller that forgets the view would.
    act(() => useAppStore.getState().forceCloseEditorTab('/p/a.ts'));
    act(() => void useAppStore.getState().closeEditorTab('/p/b.ts'));
    expect(liveEditorViews().sort()).toEqual(['/p/c.ts', '/p/d.ts']);
    expect(a.dom.isConnected).toBe(false);
    // The discarded edit of the closed tab never comes back into a tab of the same file.
    openAndShow('/p/a.ts', 'a');
    act(() => flushPendingEdits());
    expect(tabOf('/p/a.ts')).toMatchObject({ content: 'a', savedContent: 'a' });
    expect(viewOf('/p/d.ts')).toBe(d);
    act(() => useAppStore.getState().closeAllEditorTabs());
    expect(liveEditorViews()).toEqual([]);
  });
});
