export type { HostKeyPromptInfo, PasswordPromptInfo, SshSlice } from './store/sshSlice';
export { createSshSlice } from './store/sshSlice';
export { SshStatusBadge } from './components/SshStatusBadge';
