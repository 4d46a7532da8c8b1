export type { HostKeyPromptInfo, PasswordPromptInfo, SshSlice } from './store/sshSlice';
export { createSshSlice } from './store/sshSlice';
// The body of the side panel's remote tab: saved connections, then the port forwards.
export { SshConnectionList } from './components/SshConnectionList';
export { SshConnectionDialog } from './components/SshConnectionDialog';
export { SshPortForwardPanel } from './components/SshPortForwardPanel';
export { SshHostKeyPrompt, SshPasswordPrompt, SshPrompts } from './components/SshPrompts';
export { SshStatusBadge } from './components/SshStatusBadge';
