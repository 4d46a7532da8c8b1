export { SettingsDialog } from './components/SettingsDialog';
export { settingsFromStored, type SettingsSlice } from './store/settingsSlice';
export { readNumber, readText } from './lib/readers';
