import type { SshConnectionConfig } from '@/shared/lib/types';
import { needsPassphrase, unknownHostKey, type UnknownHostKey } from './hostErrors';

export interface Prompts {
  trustHostKey: (key: UnknownHostKey) => Promise<boolean>;
  askPassphrase: (config: SshConnectionConfig) => Promise<string | null>;
}

// Each prompt is asked at most once per attempt, so a server that keeps changing its key
// or a passphrase that keeps failing ends as an ordinary failure.
const MAX_ROUNDS = 3;

/**
 * Runs `attempt`; an unknown host key asks the learner and, on trust, retries with that
 * fingerprint; an encrypted key asks for its passphrase and retries with it. Gives null
 * when the learner cancels a prompt; any other failure is thrown on.
 */
export async function withPrompts<T>(
  config: SshConnectionConfig,
  password: string | null,
  attempt: (password: string | null, hostKeyFingerprint: string | null) => Promise<T>,
  prompts: Prompts,
): Promise<T | null> {
  let secret = password;
  let fingerprint: string | null = null;
  for (let round = 0; ; round++) {
    try {
      return await attempt(secret, fingerprint);
    } catch (err) {
      if (round >= MAX_ROUNDS) throw err;
      const key = unknownHostKey(err);
      if (key && key.fingerprint !== fingerprint) {
        if (!(await prompts.trustHostKey(key))) return null;
        fingerprint = key.fingerprint;
        continue;
      }
      if (config.authMethod === 'key' && secret === null && needsPassphrase(err)) {
        const typed = await prompts.askPassphrase(config);
        if (typed === null) return null;
        secret = typed;
        continue;
      }
      throw err;
    }
  }
}
