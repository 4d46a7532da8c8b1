export { createSshSlice, type SshSlice } from './store/sshSlice';
