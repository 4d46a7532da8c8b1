// The terminal's views, loaded as a project opens: the terminal emulator comes with them.
export { TabBar, type TabBarProps } from './components/TabBar';
