import { invoke } from './bridge';

/** The user's home folder as the shell resolves it. */
export const homeDir = () => invoke<string>('plugin:path|resolve_directory', { directory: 'home' });
