import { useAppStore } from '@/store';
import type { Prompts } from '../lib/withPrompts';

/** The slice's host-key and passphrase prompts, as a connect attempt asks them. */
export function slicePrompts(): Prompts {
  const s = useAppStore.getState();
  return {
    trustHostKey: (key) => s.sshPromptHostKey(key),
    askPassphrase: (config) => s.sshPromptPassword(config),
  };
}
