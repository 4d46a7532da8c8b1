import { trackEvent } from '@/shared/lib/analytics';
import { persistSetting } from '@/shared/lib/persist';
import type { SliceCreator } from '@/store/types';

export const MENTOR_MIN_WIDTH = 280;
export const MENTOR_MAX_WIDTH = 600;
export const MENTOR_DEFAULT_WIDTH = 380;

export function clampMentorWidth(width: number): number {
  return Math.min(MENTOR_MAX_WIDTH, Math.max(MENTOR_MIN_WIDTH, width));
}

export interface ChatSlice {
  mentorOpen: boolean;
  mentorWidth: number;
  toggleMentor: () => void;
  setMentorWidth: (width: number) => void;
}

export const createChatSlice: SliceCreator<ChatSlice> = (set, get) => ({
  mentorOpen: false,
  mentorWidth: MENTOR_DEFAULT_WIDTH,

  toggleMentor: () => {
    const open = !get().mentorOpen;
    set({ mentorOpen: open });
    persistSetting('mentorOpen', String(open));
    if (open) trackEvent('feature_used', { feature: 'mentor' });
  },

  setMentorWidth: (width) => {
    // A non-number would poison the layout and the stored value alike.
    if (!Number.isFinite(width)) return;
    const clamped = clampMentorWidth(width);
    set({ mentorWidth: clamped });
    persistSetting('mentorWidth', String(clamped));
  },
});
