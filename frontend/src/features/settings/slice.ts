export { createSettingsSlice, type SettingsSlice } from './store/settingsSlice';
