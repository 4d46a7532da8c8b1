export { MAX_CLOSED_TABS, type TerminalSlice } from './store/terminalSlice';
export { TabBar, type TabBarProps } from './components/TabBar';
export { startOutputRouter } from './lib/outputRouter';
