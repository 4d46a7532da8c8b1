// The X CLIPBOARD selection as other programs on the display meet it.
import { execFileSync, spawn } from 'node:child_process';
import { waitFor } from './app.js';

// Without the accessibility bridge: it would wait seconds for a bus that does not answer.
const gtkEnv = () => ({ ...process.env, NO_AT_BRIDGE: '1' });

const READ = `
import gi
gi.require_version('Gtk', '3.0')
from gi.repository import Gtk, Gdk
t = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text()
print('\\0' if t is None else t, end='')`;

/** The clipboard's text as another program reads it; null when it holds none. */
export function clipboardText() {
  const out = execFileSync('/usr/bin/python3', ['-c', READ], { encoding: 'utf8', timeout: 10000, env: gtkEnv() });
  return out === '\0' ? null : out;
}

const OWN = `
import sys, gi
gi.require_version('Gtk', '3.0')
from gi.repository import Gtk, Gdk, GLib
Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_text(sys.argv[1], -1)
GLib.timeout_add_seconds(30, Gtk.main_quit)
Gtk.main()`;

/**
 * Another program copies `text` and owns the clipboard until the answered stop is called (or for
 * 30 s at most); resolves once the clipboard holds it.
 */
export async function copyFromAnotherProgram(text) {
  const owner = spawn('/usr/bin/python3', ['-c', OWN, text], { stdio: 'ignore', env: gtkEnv() });
  await waitFor(() => clipboardText() === text, 10000, `${text} on the clipboard from another program`);
  return () => owner.kill('SIGTERM');
}
