// Reads the two back-end answers that call for a prompt instead of a failure notice.
import { messageOf } from '@/shared/lib/errors';

export interface UnknownHostKey {
  host: string;
  port: number;
  fingerprint: string;
}

const UNKNOWN_HOST_KEY = /Unknown host key: host (.+), port (\d+), fingerprint (SHA256:\S+)/;

/** The key to show when the server's host key is not in known_hosts yet. */
export function unknownHostKey(err: unknown): UnknownHostKey | null {
  const m = UNKNOWN_HOST_KEY.exec(messageOf(err));
  if (!m) return null;
  return { host: m[1], port: Number(m[2]), fingerprint: m[3] };
}

/** True when the private key is encrypted and was tried without a passphrase. */
export function needsPassphrase(err: unknown): boolean {
  return messageOf(err).includes('the key is encrypted and no passphrase was given');
}
