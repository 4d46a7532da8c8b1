import type { SliceCreator } from '@/store/types';

export const MAX_ACTIVITY_ENTRIES = 500;

export type ActivityType = 'command' | 'file_change';

export interface ActivityEntry {
  id: string;
  type: ActivityType;
  label: string;
  detail?: string;
  /** milliseconds since the epoch */
  timestamp: number;
}

export interface ActivitySlice {
  activityLog: ActivityEntry[];
  sessionStartFiles: string[];
  addActivity: (entry: Omit<ActivityEntry, 'id' | 'timestamp'>) => void;
  clearActivity: () => void;
  setSessionStartFiles: (files: string[]) => void;
}

// Lives as long as the page; clearing the log does not reset it.
let activityCounter = 0;

export const createActivitySlice: SliceCreator<ActivitySlice> = (set) => ({
  activityLog: [],
  sessionStartFiles: [],

  addActivity: (entry) => {
    activityCounter += 1;
    const full: ActivityEntry = { ...entry, id: `act-${activityCounter}`, timestamp: Date.now() };
    set((s) => ({ activityLog: [...s.activityLog.slice(-(MAX_ACTIVITY_ENTRIES - 1)), full] }));
  },

  clearActivity: () => set({ activityLog: [], sessionStartFiles: [] }),

  setSessionStartFiles: (files) => set({ sessionStartFiles: files }),
});
