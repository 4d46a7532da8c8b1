export { createSshSlice, type PasswordPromptInfo, type SshSlice } from './store/sshSlice';
