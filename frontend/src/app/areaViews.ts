// The workspace's panels, each its own chunk (the terminal emulator, CodeMirror, the mentor's
// markdown, the preview tools): drawn by the project layout, prefetched by lazyViews.
import { lazyModule, lazyView } from '@/shared/lib/lazy';

export const terminalViews = lazyModule(() => import('@/features/terminal/lazy'));
export const editorViews = lazyModule(() => import('@/features/editor/lazy'));
export const chatViews = lazyModule(() => import('@/features/chat/lazy'));
export const previewViews = lazyModule(() => import('@/features/preview'));

export const TabBar = lazyView(terminalViews, (m) => m.TabBar);
export const EditorPanel = lazyView(editorViews, (m) => m.EditorPanel);
export const FileSearch = lazyView(editorViews, (m) => m.FileSearch);
export const ChatPanel = lazyView(chatViews, (m) => m.ChatPanel);
export const PreviewPanel = lazyView(previewViews, (m) => m.PreviewPanel);
