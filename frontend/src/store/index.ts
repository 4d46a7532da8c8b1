// The page's one store, merged from the twelve feature slices and the window's own in a fixed order.
// Every field and action name is unique across the slices. A feature's slice.ts
// is all this folder imports from it; views import the store, never the reverse.
import { create } from 'zustand';
import { createTerminalSlice, type TerminalSlice } from '@/features/terminal/slice';
import { createProjectSlice, type ProjectSlice } from '@/features/project/slice';
import { createEditorSlice, type EditorSlice } from '@/features/editor/slice';
import { createPreviewSlice, type PreviewSlice } from '@/features/preview/slice';
import { createSidePanelSlice, type SidePanelSlice } from '@/features/sidePanel/slice';
import { createSettingsSlice, type SettingsSlice } from '@/features/settings/slice';
import { createGitSlice, type GitSlice } from '@/features/git/slice';
import { createActivitySlice, type ActivitySlice } from '@/features/activity/slice';
import { createSshSlice, type SshSlice } from '@/features/ssh/slice';
import { createChatSlice, type ChatSlice } from '@/features/chat/slice';
import { createFeedbackSlice, type FeedbackSlice } from '@/features/feedback/slice';
import { createAcademySlice, type AcademySlice } from '@/features/academy/slice';
import { createWindowSlice, type WindowSlice } from './windowSlice';

export type {
  TerminalSlice,
  ProjectSlice,
  EditorSlice,
  PreviewSlice,
  SidePanelSlice,
  SettingsSlice,
  GitSlice,
  ActivitySlice,
  SshSlice,
  ChatSlice,
  FeedbackSlice,
  AcademySlice,
  WindowSlice,
};

export type AppStore = TerminalSlice &
  ProjectSlice &
  EditorSlice &
  PreviewSlice &
  SidePanelSlice &
  SettingsSlice &
  GitSlice &
  ActivitySlice &
  SshSlice &
  ChatSlice &
  FeedbackSlice &
  AcademySlice &
  WindowSlice;

/** The creators in merge order. */
export const SLICE_CREATORS = [
  createTerminalSlice,
  createProjectSlice,
  createEditorSlice,
  createPreviewSlice,
  createSidePanelSlice,
  createSettingsSlice,
  createGitSlice,
  createActivitySlice,
  createSshSlice,
  createChatSlice,
  createFeedbackSlice,
  createAcademySlice,
  createWindowSlice,
] as const;

export const useAppStore = create<AppStore>()(
  (...a) => Object.assign({}, ...SLICE_CREATORS.map((createSlice) => createSlice(...a))) as AppStore,
);
