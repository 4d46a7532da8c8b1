export { UpdateBadge } from './components/UpdateBadge';
export { UpdateDialog } from './components/UpdateDialog';
export { OPEN_UPDATE_DIALOG_EVENT, useUpdateChecker } from './hooks/useUpdateChecker';
