import type { FileEntry } from '@/shared/lib/types';

// Files an .ssh folder commonly holds beside its keys.
const NOT_KEYS = new Set(['known_hosts', 'known_hosts.old', 'config', 'authorized_keys', 'environment']);

/** Entries of an .ssh folder that may be private keys, by name alone, in listed order. */
export function keyCandidates(entries: FileEntry[]): FileEntry[] {
  return entries.filter((e) => !e.isDir && !NOT_KEYS.has(e.name) && !e.name.endsWith('.pub'));
}

const PRIVATE_KEY_HEADER = /^-----BEGIN ([A-Z0-9]+ )*PRIVATE KEY-----/;

/** True when the file's text begins with a private-key header (OpenSSH, PEM or PKCS#8). */
export function isPrivateKeyText(text: string): boolean {
  return PRIVATE_KEY_HEADER.test(text.replace(/^\uFEFF/, '').trimStart());
}

/** The path as shown: everything up to and including the last "/.ssh/" reads "~/.ssh/". */
export function shortKeyPath(path: string): string {
  const at = path.lastIndexOf('/.ssh/');
  return at < 0 ? path : `~/.ssh/${path.slice(at + '/.ssh/'.length)}`;
}
