import { Terminal, type ITerminalOptions } from '@xterm/xterm';
import { XTERM_THEME } from '@/shared/lib/constants';
import { tWithKeys } from '@/shared/lib/shortcutKeys';

/** The emulator's options for a tab, from the user's font settings. */
export function terminalOptions(font: { fontSize: number; fontFamily: string }): ITerminalOptions {
  // The input's accessible name is xterm's one label for all its emulators, read as each opens:
  // it tells a keyboard user the way out, since Tab belongs to the shell.
  Terminal.strings.promptLabel = tWithKeys('terminalInputLabel', 'nextArea');
  return {
    fontSize: font.fontSize,
    fontFamily: font.fontFamily,
    lineHeight: 1.35,
    letterSpacing: 0,
    theme: XTERM_THEME,
    allowTransparency: true,
    cursorBlink: true,
    cursorStyle: 'bar',
    scrollback: 5000,
    allowProposedApi: true,
  };
}
