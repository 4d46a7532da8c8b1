// Keys made before a click on the next field (or a button), but handed to the page after it, are
// made in the field the click left: characters, the deletes and select-all, in text and number
// fields; the terminal's input box keeps its keys.
import { describe, expect, it } from 'vitest';
import { useState } from 'react';
import { render, screen } from '@testing-library/react';
import { applyEdit, editOf, useTypedKeysKeepTheirField, type FieldEdit } from './useTypedKeysKeepTheirField';

function field(type: string, value: string, caret?: [number, number]) {
  const input = document.createElement('input');
  input.type = type;
  input.value = value;
  document.body.append(input);
  if (caret) input.setSelectionRange(...caret);
  return input;
}

describe('a late key made in the field it was typed into', () => {
  it.each<[string, string, string, [number, number] | undefined, FieldEdit[], string]>([
    ['text: a character at the caret', 'text', 'ab', [1, 1], [{ insert: 'x' }], 'axb'],
    ['text: a character over the selection', 'text', 'abc', [0, 2], [{ insert: 'x' }], 'xc'],
    ['text: backspace before the caret', 'text', 'abc', [2, 2], ['backspace'], 'ac'],
    ['text: backspace at the start changes nothing', 'text', 'abc', [0, 0], ['backspace'], 'abc'],
    ['text: delete after the caret', 'text', 'abc', [1, 1], ['delete'], 'ac'],
    [
      'text: select-all then backspace then text',
      'text',
      'root',
      [4, 4],
      ['selectAll', 'backspace', { insert: 'd' }],
      'd',
    ],
    ['number: characters go at the end', 'number', '22', undefined, [{ insert: '2' }], '222'],
    ['number: backspace drops the last digit', 'number', '22', undefined, ['backspace'], '2'],
    ['number: select-all then backspace empties it', 'number', '22', undefined, ['selectAll', 'backspace'], ''],
    ['number: select-all then a digit replaces it', 'number', '22', undefined, ['selectAll', { insert: '7' }], '7'],
    [
      'number: the select-all is used once',
      'number',
      '22',
      undefined,
      ['selectAll', { insert: '7' }, { insert: '8' }],
      '78',
    ],
  ])('%s', (_name, type, value, caret, edits, want) => {
    const input = field(type, value, caret);
    for (const edit of edits) applyEdit(input, edit);
    expect(input.value).toBe(want);
    input.remove();
  });

  it.each<[string, Partial<KeyboardEvent>, FieldEdit | null]>([
    ['a character', { key: 'q' }, { insert: 'q' }],
    ['Backspace', { key: 'Backspace' }, 'backspace'],
    ['Delete', { key: 'Delete' }, 'delete'],
    ['Ctrl+A', { key: 'a', ctrlKey: true }, 'selectAll'],
    ['Ctrl+C stays', { key: 'c', ctrlKey: true }, null],
    ['Tab stays', { key: 'Tab' }, null],
    ['Enter stays', { key: 'Enter' }, null],
    ['a key mid-composition stays', { key: 'a', isComposing: true }, null],
  ])('%s', (_name, event, want) => {
    expect(editOf({ key: '', ctrlKey: false, metaKey: false, altKey: false, isComposing: false, ...event })).toEqual(
      want,
    );
  });
});

function Form() {
  const [form, setForm] = useState<HTMLFormElement | null>(null);
  const [port, setPort] = useState('22');
  const [key, setKey] = useState('~/.ssh/id_ed25519');
  useTypedKeysKeepTheirField(form);
  return (
    <form ref={setForm}>
      <input aria-label="Port" type="number" value={port} onChange={(e) => setPort(e.target.value)} />
      <input aria-label="Key" value={key} onChange={(e) => setKey(e.target.value)} />
    </form>
  );
}

// An event that says when it was made, as the window's own events do.
function made<E extends Event>(event: E, at: number): E {
  Object.defineProperty(event, 'timeStamp', { value: at });
  return event;
}

describe('the form under keys that arrive after a click', () => {
  it('Ctrl+A, Backspace and digits made in the port before the click on the key path stay in the port', () => {
    render(<Form />);
    const port = screen.getByLabelText<HTMLInputElement>('Port');
    const keyPath = screen.getByLabelText<HTMLInputElement>('Key');
    port.focus();
    // The click on the key path is handled first; the keys made before it come after.
    keyPath.dispatchEvent(made(new MouseEvent('mousedown', { bubbles: true }), 100));
    keyPath.focus();
    for (const [key, ctrlKey] of [
      ['a', true],
      ['Backspace', false],
      ['2', false],
      ['2', false],
      ['9', false],
      ['9', false],
    ] as const) {
      const event = made(new KeyboardEvent('keydown', { key, ctrlKey, bubbles: true, cancelable: true }), 50);
      keyPath.dispatchEvent(event);
      expect(event.defaultPrevented).toBe(true);
    }
    // A key made after the click is the key path's own.
    const own = made(new KeyboardEvent('keydown', { key: 'x', bubbles: true, cancelable: true }), 150);
    keyPath.dispatchEvent(own);
    expect(own.defaultPrevented).toBe(false);
    expect(port.value).toBe('2299');
    expect(keyPath.value).toBe('~/.ssh/id_ed25519');
  });

  it.each([
    ['empties the port after its own Ctrl+A', false, '2299'],
    ['drops one digit once a click in the port ended that selection', true, '22299'],
  ])('a late Backspace %s', (_name, clickedBetween, want) => {
    render(<Form />);
    const port = screen.getByLabelText<HTMLInputElement>('Port');
    const keyPath = screen.getByLabelText<HTMLInputElement>('Key');
    port.focus();
    // Ctrl+A lands in the port on time; the keys after it come after the click on the key path.
    port.dispatchEvent(made(new KeyboardEvent('keydown', { key: 'a', ctrlKey: true, bubbles: true }), 10));
    if (clickedBetween) port.dispatchEvent(made(new MouseEvent('mousedown', { bubbles: true }), 20));
    keyPath.dispatchEvent(made(new MouseEvent('mousedown', { bubbles: true }), 100));
    keyPath.focus();
    for (const key of ['Backspace', '2', '2', '9', '9']) {
      keyPath.dispatchEvent(made(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }), 50));
    }
    expect(port.value).toBe(want);
  });
});

function Page({ terminalBox = false }: { terminalBox?: boolean }) {
  const [text, setText] = useState('');
  useTypedKeysKeepTheirField(document.body);
  return (
    <div>
      <textarea
        aria-label="Ask"
        className={terminalBox ? 'xterm-helper-textarea' : undefined}
        value={text}
        onChange={(e) => setText(e.target.value)}
      />
      <button type="button">Source control</button>
    </div>
  );
}

describe('the whole page under keys that arrive after a click', () => {
  it.each([
    ['a text box keeps the keys made before a click on a button', false, 'div?'],
    ["the terminal's input box is left to the terminal", true, ''],
  ])('%s', (_name, terminalBox, want) => {
    render(<Page terminalBox={terminalBox} />);
    const box = screen.getByLabelText<HTMLTextAreaElement>('Ask');
    const button = screen.getByRole('button', { name: 'Source control' });
    box.focus();
    button.dispatchEvent(made(new MouseEvent('mousedown', { bubbles: true }), 100));
    button.focus();
    for (const key of 'div?') {
      button.dispatchEvent(made(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }), 50));
    }
    expect(box.value).toBe(want);
  });
});
