export { UpdateBadge } from './components/UpdateBadge';
export { OPEN_UPDATE_DIALOG_EVENT, useUpdateChecker } from './hooks/useUpdateChecker';
