export { MAX_CLOSED_TABS, type TerminalSlice } from './store/terminalSlice';
export { TabBar, TabBar as TerminalArea, type TabBarProps, type TabBarProps as TerminalAreaProps } from './components/TabBar';
export { startOutputRouter } from './lib/outputRouter';
