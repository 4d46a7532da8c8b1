import { memo } from 'react';
import { t } from '@/shared/i18n';
import type { ChatProvider, ChatRole } from '@/shared/lib/types';
import { Markdown } from './Markdown';

const PROVIDER_LABELS: Record<ChatProvider, string> = {
  claude: 'Claude',
  gemini: 'Gemini',
  codex: 'Codex',
  mentor: 'Морив Ментор',
};

/** From this length an answer surely fills the widest bubble. */
const WIDE_AT_CHARS = 2000;

export interface ChatMessageItemProps {
  role: ChatRole;
  content: string;
  provider: ChatProvider;
  isStreaming?: boolean;
  thinkingContent?: string;
}

export function ThinkingDisclosure({ text }: { text: string }) {
  return (
    <details className="my-1 text-[11.5px] text-m-text-secondary" data-testid="thinking">
      <summary className="cursor-pointer select-none">{t('mentorThinking')}</summary>
      <div className="mt-1 whitespace-pre-wrap">{text}</div>
    </details>
  );
}

/** One message; redrawn only when one of its props changes. */
export const ChatMessageItem = memo(function ChatMessageItem({
  role,
  content,
  provider,
  isStreaming,
  thinkingContent,
}: ChatMessageItemProps) {
  if (role === 'user') {
    return (
      <div className="flex justify-end" data-testid="chat-message" data-role="user">
        <div className="max-w-[90%] whitespace-pre-wrap break-words rounded-lg bg-m-accent/15 px-3 py-2 text-[12.5px] text-m-text">
          {content}
        </div>
      </div>
    );
  }
  // A bubble as wide as its text makes the engine measure all of that text whenever it grows; a
  // long answer fills the bubble anyway, so it gets that width outright.
  const width = content.length > WIDE_AT_CHARS ? 'w-[90%]' : 'max-w-[90%]';
  // The engine paints a rounded box again whole whenever it changes size (its lower corners move);
  // a growing answer's box is square, so each frame paints only what it added.
  const corners = isStreaming ? '' : 'rounded-lg';
  return (
    <div
      className="flex justify-start"
      data-testid="chat-message"
      data-role="assistant"
      data-streaming={isStreaming ? 'true' : undefined}
    >
      <div className={`min-w-0 ${width} ${corners} bg-white/5 px-3 py-2 text-m-text`}>
        <div className="mb-1 text-[10px] font-semibold uppercase tracking-wider text-m-text-secondary">
          {PROVIDER_LABELS[provider] ?? provider}
        </div>
        {thinkingContent ? <ThinkingDisclosure text={thinkingContent} /> : null}
        <Markdown source={content} />
        {isStreaming && (
          <span
            data-testid="stream-cursor"
            className="inline-block h-3.5 w-1.5 animate-pulse bg-m-accent align-middle"
          />
        )}
      </div>
    </div>
  );
});
