export { MAX_CLOSED_TABS, type TerminalSlice } from './store/terminalSlice';
export { TerminalArea, type TerminalAreaProps } from './components/TerminalArea';
