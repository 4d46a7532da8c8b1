export { MAX_CLOSED_TABS, type TerminalSlice } from './store/terminalSlice';
export { startOutputRouter } from './lib/outputRouter';
export { failedTabId, isFailedTab, noteStartFailure, startFailureOf, startFailureText } from './lib/startFailure';
