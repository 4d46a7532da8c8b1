// The SSH views and prompts, loaded on first use.
// The body of the side panel's remote tab: saved connections, then the port forwards.
export { SshConnectionList } from './components/SshConnectionList';
export { SshConnectionDialog } from './components/SshConnectionDialog';
export { SshPortForwardPanel } from './components/SshPortForwardPanel';
export { SshHostKeyPrompt, SshPasswordPrompt, SshPrompts } from './components/SshPrompts';
