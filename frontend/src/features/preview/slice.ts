export { createPreviewSlice, type PreviewSlice } from './store/previewSlice';
