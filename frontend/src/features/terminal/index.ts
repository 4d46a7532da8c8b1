export { MAX_CLOSED_TABS, type TerminalSlice } from './store/terminalSlice';
export { startOutputRouter } from './lib/outputRouter';
export { failedTabId, noteStartFailure, startFailureOf, startFailureText } from './lib/startFailure';
