export { SettingsDialog } from './components/SettingsDialog';
export { createSettingsSlice, settingsFromStored, type SettingsSlice } from './store/settingsSlice';
export { readNumber, readText } from './lib/readers';
