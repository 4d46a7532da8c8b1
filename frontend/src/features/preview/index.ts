export {
  MAX_CONSOLE_ENTRIES,
  MAX_NETWORK_ENTRIES,
  type PreviewSlice,
  type PreviewServerStatus,
} from './store/previewSlice';
export { PreviewPanel } from './components/PreviewPanel';
