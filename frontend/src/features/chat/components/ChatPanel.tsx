import { useEffect, useRef } from 'react';
import { GraduationCap, Trash2 } from 'lucide-react';
import { toast } from 'sonner';
import { t } from '@/shared/i18n';
import { useAppStore } from '@/store';
import { ChatInput } from './ChatInput';
import { ChatMessageItem, ThinkingDisclosure } from './ChatMessageItem';

export function ChatPanel() {
  const projectId = useAppStore((s) => s.projectId);
  const messages = useAppStore((s) => s.chatMessages);
  const streaming = useAppStore((s) => s.chatStreaming);
  const content = useAppStore((s) => s.chatStreamingContent);
  const thinking = useAppStore((s) => s.chatThinkingContent);
  const error = useAppStore((s) => s.chatError);
  const send = useAppStore((s) => s.chatSendMessage);
  const stop = useAppStore((s) => s.chatStopStreaming);
  const loadHistory = useAppStore((s) => s.chatLoadHistory);
  const clearHistory = useAppStore((s) => s.chatClearHistory);
  const scroller = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (projectId) void loadHistory(projectId);
  }, [projectId, loadHistory]);

  useEffect(() => {
    const el = scroller.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [messages, content, thinking]);

  const clear = async () => {
    if (!projectId) return;
    // The notice waits for the result: a failed clear must not claim success.
    if (await clearHistory(projectId)) toast.success(t('chatCleared'));
    else toast.error(t('chatClearFailed'));
  };

  return (
    <div data-testid="mentor-panel" className="flex h-full min-w-0 flex-col">
      <div className="flex h-9 shrink-0 items-center gap-2 border-b border-m-border px-3 text-[11px] font-semibold uppercase tracking-wider text-m-text">
        <GraduationCap size={14} className="text-m-accent" />
        <span className="flex-1 truncate">{t('mentorTitle')}</span>
        {messages.length > 0 && (
          <button
            type="button"
            data-testid="chat-clear"
            title={t('chatClearHistory')}
            aria-label={t('chatClearHistory')}
            onClick={() => void clear()}
            className="rounded p-1 text-m-text-secondary hover:text-m-text"
          >
            <Trash2 size={13} />
          </button>
        )}
      </div>
      <div ref={scroller} data-testid="chat-scroll" className="min-h-0 flex-1 space-y-2 overflow-y-auto p-3">
        {messages.length === 0 && !streaming && (
          <div className="flex h-full items-center justify-center text-center text-[12px] text-m-text-tertiary">
            {t('chatNoMessages')}
          </div>
        )}
        {messages.map((m) => (
          <ChatMessageItem key={m.id} role={m.role} content={m.content} provider={m.provider} />
        ))}
        {streaming && thinking && !content && <ThinkingDisclosure text={thinking} />}
        {streaming && content && (
          <ChatMessageItem
            role="assistant"
            content={content}
            provider="mentor"
            isStreaming
            thinkingContent={thinking}
          />
        )}
        {error && (
          <div
            data-testid="chat-error"
            className="rounded-md border border-red-500/30 bg-red-500/10 px-3 py-2 text-[12px] text-red-300"
          >
            {error}
          </div>
        )}
      </div>
      <ChatInput isStreaming={streaming} onStop={stop} onSend={(text) => projectId && void send(text, projectId)} />
    </div>
  );
}
