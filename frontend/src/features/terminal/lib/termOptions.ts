import type { ITerminalOptions } from '@xterm/xterm';
import { XTERM_THEME } from '@/shared/lib/constants';

/** The emulator's options for a tab, from the user's font settings. */
export function terminalOptions(font: { fontSize: number; fontFamily: string }): ITerminalOptions {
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
