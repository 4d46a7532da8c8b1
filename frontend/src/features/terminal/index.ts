export { MAX_CLOSED_TABS, type TerminalSlice } from './store/terminalSlice';
