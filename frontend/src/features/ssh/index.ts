export type { PasswordPromptInfo, SshSlice } from './store/sshSlice';
