// The mentor's panel, loaded on first use with its markdown and highlighting.
export { ChatPanel } from './components/ChatPanel';
