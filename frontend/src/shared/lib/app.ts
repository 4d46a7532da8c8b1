import { invoke } from './bridge';

/** The application version as the shell reports it. */
export const getAppVersion = () => invoke<string>('plugin:app|version', {});
