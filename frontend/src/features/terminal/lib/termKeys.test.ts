import { describe, expect, it } from 'vitest';
import { termKeyAction, type TermKeyEvent } from './termKeys';

const key = (code: string, mods: string, type = 'keydown'): TermKeyEvent => ({
  type,
  code,
  ctrlKey: mods.includes('ctrl'),
  shiftKey: mods.includes('shift'),
  altKey: mods.includes('alt'),
  metaKey: mods.includes('meta'),
});

describe('termKeyAction', () => {
  it.each([
    ['Shift+Enter is a new line', key('Enter', 'shift'), 'newline'],
    ['Shift+Enter on the number pad too', key('NumpadEnter', 'shift'), 'newline'],
    ['Enter stays CR', key('Enter', ''), 'xterm'],
    ['Ctrl+Enter stays xterm’s', key('Enter', 'ctrl'), 'xterm'],
    ['Alt+Shift+Enter stays xterm’s', key('Enter', 'alt shift'), 'xterm'],
    ['Ctrl+Shift+C copies', key('KeyC', 'ctrl shift'), 'copy'],
    ['Ctrl+Shift+V pastes', key('KeyV', 'ctrl shift'), 'paste'],
    ['plain Ctrl+C is the interrupt', key('KeyC', 'ctrl'), 'xterm'],
    ['plain Ctrl+V is the program’s', key('KeyV', 'ctrl'), 'xterm'],
    ['Shift+C types a capital', key('KeyC', 'shift'), 'xterm'],
    ['Meta+Shift+C is not a copy', key('KeyC', 'meta shift'), 'xterm'],
    ['Ctrl+Alt+Shift+V is not a paste', key('KeyV', 'ctrl alt shift'), 'xterm'],
    [
      'Shift+Enter inside an input method’s composition is the method’s',
      { ...key('Enter', 'shift'), isComposing: true },
      'xterm',
    ],
  ])('%s', (_what, event, action) => {
    expect(termKeyAction(event)).toBe(action);
  });

  it('answers the same for the keypress and keyup of a taken key, so xterm reads none of them', () => {
    for (const type of ['keydown', 'keypress', 'keyup']) {
      expect(termKeyAction(key('Enter', 'shift', type))).toBe('newline');
      expect(termKeyAction(key('KeyC', 'ctrl shift', type))).toBe('copy');
    }
  });
});
