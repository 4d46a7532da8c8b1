// The update dialog, loaded when it first opens.
export { UpdateDialog } from './components/UpdateDialog';
