export { createTerminalSlice, type TerminalSlice } from './store/terminalSlice';
