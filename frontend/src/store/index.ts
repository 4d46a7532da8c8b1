// The page's one store, merged from the twelve feature slices in a fixed order.
// Every field and action name is unique across the slices.
import { create } from 'zustand';
import { createTerminalSlice, type TerminalSlice } from '@/features/terminal/store/terminalSlice';
import { createProjectSlice, type ProjectSlice } from '@/features/project/store/projectSlice';
import { createEditorSlice, type EditorSlice } from '@/features/editor/store/editorSlice';
import { createPreviewSlice, type PreviewSlice } from '@/features/preview/store/previewSlice';
import { createExplorerSlice, type ExplorerSlice } from '@/features/explorer/store/explorerSlice';
import { createSettingsSlice, type SettingsSlice } from '@/features/settings/store/settingsSlice';
import { createGitSlice, type GitSlice } from '@/features/git/store/gitSlice';
import { createActivitySlice, type ActivitySlice } from '@/features/activity/store/activitySlice';
import { createSshSlice, type SshSlice } from '@/features/ssh/store/sshSlice';
import { createChatSlice, type ChatSlice } from '@/features/chat/store/chatSlice';
import { createFeedbackSlice, type FeedbackSlice } from '@/features/feedback/store/feedbackSlice';
import { createAcademySlice, type AcademySlice } from '@/features/academy/store/academySlice';

export type {
  TerminalSlice,
  ProjectSlice,
  EditorSlice,
  PreviewSlice,
  ExplorerSlice,
  SettingsSlice,
  GitSlice,
  ActivitySlice,
  SshSlice,
  ChatSlice,
  FeedbackSlice,
  AcademySlice,
};

export type AppStore = TerminalSlice &
  ProjectSlice &
  EditorSlice &
  PreviewSlice &
  ExplorerSlice &
  SettingsSlice &
  GitSlice &
  ActivitySlice &
  SshSlice &
  ChatSlice &
  FeedbackSlice &
  AcademySlice;

/** The creators in merge order. */
export const SLICE_CREATORS = [
  createTerminalSlice,
  createProjectSlice,
  createEditorSlice,
  createPreviewSlice,
  createExplorerSlice,
  createSettingsSlice,
  createGitSlice,
  createActivitySlice,
  createSshSlice,
  createChatSlice,
  createFeedbackSlice,
  createAcademySlice,
] as const;

export const useAppStore = create<AppStore>()(
  (...a) =>
    Object.assign({}, ...SLICE_CREATORS.map((createSlice) => createSlice(...a))) as AppStore,
);
