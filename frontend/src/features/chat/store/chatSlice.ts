import type { Session } from '@/shared/lib/supabase';
import { trackEvent } from '@/shared/lib/analytics';
import { chat } from '@/shared/lib/bridge';
import { kindAndMessageOf } from '@/shared/lib/errors';
import { persistSetting } from '@/shared/lib/persist';
import { getSession } from '@/shared/lib/supabase';
import { t } from '@/shared/i18n';
import type { ChatMessage, ChatRole } from '@/shared/lib/types';
import type { SliceCreator } from '@/store/types';
import { isAbortError, sendMentorMessage } from '../lib/mentorApi';

export const MENTOR_MIN_WIDTH = 280;
export const MENTOR_MAX_WIDTH = 600;
export const MENTOR_DEFAULT_WIDTH = 380;

export function clampMentorWidth(width: number): number {
  return Math.min(MENTOR_MAX_WIDTH, Math.max(MENTOR_MIN_WIDTH, width));
}

export interface ChatSlice {
  chatMessages: ChatMessage[];
  chatStreaming: boolean;
  chatStreamingContent: string;
  chatThinkingContent: string;
  chatError: string | null;
  mentorOpen: boolean;
  mentorWidth: number;
  chatSendMessage: (prompt: string, projectId: string) => Promise<void>;
  chatStopStreaming: () => void;
  chatLoadHistory: (projectId: string) => Promise<void>;
  /** Resolves true once the cache is emptied, false when the clear failed (the list then stays). */
  chatClearHistory: (projectId: string) => Promise<boolean>;
  toggleMentor: () => void;
  setMentorWidth: (width: number) => void;
}

interface Shared {
  academySession: Session | null;
}

// Kept beside the store so its state stays plain data.
let abortController: AbortController | null = null;

function makeMessage(projectId: string, role: ChatRole, content: string): ChatMessage {
  return { id: crypto.randomUUID(), project_id: projectId, role, content, provider: 'mentor', created_at: Date.now() };
}

function cache(message: ChatMessage, what: string) {
  const { created_at: _unused, ...record } = message;
  chat.saveMessage(record).catch((err: unknown) => console.error(`[Chat] save ${what} message:`, err));
}

/** Schedules `fn` for the next animation frame (a timer where there are no frames). */
function nextFrame(fn: () => void): () => void {
  if (typeof requestAnimationFrame === 'function') {
    const id = requestAnimationFrame(fn);
    return () => cancelAnimationFrame(id);
  }
  const id = setTimeout(fn, 16);
  return () => clearTimeout(id);
}

export const createChatSlice: SliceCreator<ChatSlice, Shared> = (set, get) => ({
  chatMessages: [],
  chatStreaming: false,
  chatStreamingContent: '',
  chatThinkingContent: '',
  chatError: null,
  mentorOpen: false,
  mentorWidth: MENTOR_DEFAULT_WIDTH,

  chatSendMessage: async (prompt, projectId) => {
    set({
      chatMessages: [...get().chatMessages, makeMessage(projectId, 'user', prompt)],
      chatStreaming: true,
      chatStreamingContent: '',
      chatThinkingContent: '',
      chatError: null,
    });
    const userMessage = get().chatMessages[get().chatMessages.length - 1];

    let token: string | undefined;
    try {
      token = (await getSession()).session?.access_token;
    } catch {
      token = undefined;
    }
    token ||= get().academySession?.access_token;
    if (!token) {
      set({ chatStreaming: false, chatError: t('mentorSignInRequired') });
      return;
    }
    cache(userMessage, 'user');

    // Pieces arrive faster than frames: they are gathered here and written to the store at most
    // once per animation frame, so a fast stream does not redraw the panel per piece.
    let text = '';
    let thinking = '';
    let cancelFlush: (() => void) | null = null;
    const flush = () => {
      cancelFlush?.();
      cancelFlush = null;
      set({ chatStreamingContent: text, chatThinkingContent: thinking });
    };
    const schedule = () => {
      cancelFlush ??= nextFrame(() => {
        cancelFlush = null;
        flush();
      });
    };
    const finish = () => {
      flush();
      if (text === '') {
        set({ chatStreaming: false });
        return;
      }
      const answer = makeMessage(projectId, 'assistant', text);
      set({
        chatMessages: [...get().chatMessages, answer],
        chatStreaming: false,
        chatStreamingContent: '',
        chatThinkingContent: '',
      });
      cache(answer, 'assistant');
    };

    const controller = new AbortController();
    abortController = controller;
    try {
      await sendMentorMessage(
        prompt,
        token,
        {
          onToken: (piece) => {
            text += piece;
            schedule();
          },
          onThinking: (piece) => {
            thinking += piece;
            schedule();
          },
          onDone: finish,
          onError: (message) => {
            flush();
            set({ chatStreaming: false, chatError: message });
          },
        },
        controller.signal,
      );
    } catch (err) {
      if (isAbortError(err)) finish();
      else {
        flush();
        set({ chatStreaming: false, chatError: kindAndMessageOf(err) });
      }
    } finally {
      if (abortController === controller) abortController = null;
    }
  },

  chatStopStreaming: () => {
    abortController?.abort();
  },

  chatLoadHistory: async (projectId) => {
    try {
      const messages = await chat.loadHistory(projectId);
      set({ chatMessages: messages });
    } catch (err) {
      console.error('[Chat] load history:', err);
    }
  },

  chatClearHistory: async (projectId) => {
    try {
      await chat.clearHistory(projectId);
      set({ chatMessages: [] });
      return true;
    } catch (err) {
      console.error('[Chat] clear history:', err);
      return false;
    }
  },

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
