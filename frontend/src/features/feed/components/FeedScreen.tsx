import { useCallback, useState, type KeyboardEvent } from 'react';
import { Heart, MessageCircle, Send } from 'lucide-react';
import { useAppStore } from '@/store';
import { useRemoteData } from '@/shared/hooks/useRemoteData';
import { t } from '@/shared/i18n';
import { authFetch, currentToken, segment } from '@/shared/lib/api';
import { getLevelFromXP, initialOf } from '@/features/progress';
import { CenteredSign, LoadFailed, Spinner } from '@/shared/components/ScreenStates';

export interface FeedItem {
  id: string;
  title: string;
  description: string | null;
  created_at: string;
  profiles: { full_name: string | null; xp: number } | null;
  community_likes?: { count: number }[];
  community_comments?: { count: number }[];
  author_xp?: number;
}
export interface FeedComment {
  id: string;
  content: string;
  created_at: string;
  profiles: { full_name: string | null } | null;
}

/** Age of a date-time: minutes below an hour, hours below a day, then days. */
export function ageOf(createdAt: string, now = Date.now()): string {
  const m = Math.floor((now - new Date(createdAt).getTime()) / 60000);
  if (Number.isNaN(m)) return '';
  if (m < 60) return `${m} мин`;
  const h = Math.floor(m / 60);
  if (h < 24) return `${h} ч`;
  return `${Math.floor(h / 24)} д`;
}

const firstCount = (list: unknown): number => {
  const n = Array.isArray(list) ? Number((list[0] as { count?: unknown } | undefined)?.count) : NaN;
  return Number.isFinite(n) ? n : 0;
};

const projectPath = (id: string, tail: 'comments' | 'react') =>
  `/api/academy/community/projects/${segment(id)}/${tail}`;

export function FeedScreen() {
  const userId = useAppStore((s) => s.academyUser?.id ?? null);
  const load = useCallback(async () => {
    if (!userId) return undefined;
    const token = await currentToken();
    if (!token) return undefined;
    const data = await authFetch<{ items?: FeedItem[] }>('/api/academy/community/feed?limit=30', token);
    return Array.isArray(data?.items) ? data.items.filter((i) => i && typeof i === 'object') : [];
  }, [userId]);
  const { data, loading, error: failed, reload } = useRemoteData(load, '[Feed]');
  const items = data ?? [];

  if (!userId) return <CenteredSign testId="feed-signin" sign="💬" text={t('signInFeed')} />;
  if (loading && items.length === 0 && !failed) return <Spinner />;

  return (
    <div data-testid="feed-screen" className="h-full w-full overflow-y-auto">
      <div className="mx-auto flex max-w-2xl flex-col gap-4 p-6">
        <h1 className="text-xl font-semibold text-m-text">Лента проектов</h1>
        {failed && items.length === 0 ? (
          <LoadFailed onRetry={reload} detail={failed} />
        ) : items.length === 0 ? (
          <p className="py-8 text-center text-[13px] text-m-text-dim">Пока нет проектов</p>
        ) : (
          items.map((item, i) => <FeedCard key={`${item.id}-${i}`} item={item} />)
        )}
      </div>
    </div>
  );
}

function FeedCard({ item }: { item: FeedItem }) {
  const [open, setOpen] = useState(false);
  const [comments, setComments] = useState<FeedComment[]>([]);
  const [commentsLoading, setCommentsLoading] = useState(false);
  const [draft, setDraft] = useState('');
  const [commentCount, setCommentCount] = useState(() => firstCount(item.community_comments));
  const [likes, setLikes] = useState(() => firstCount(item.community_likes));
  const author = item.profiles?.full_name || 'Студент';
  const level = getLevelFromXP(Number(item.author_xp) || 0).current.level;
  const description = typeof item.description === 'string' ? item.description.slice(0, 300) : null;

  async function loadComments() {
    setCommentsLoading(true);
    try {
      const token = await currentToken();
      if (!token) return;
      const data = await authFetch<{ items?: FeedComment[] }>(projectPath(item.id, 'comments'), token);
      setComments(Array.isArray(data?.items) ? data.items : []);
    } catch (err) {
      console.error('[Feed] comments:', err);
    } finally {
      setCommentsLoading(false);
    }
  }

  function toggleComments() {
    const next = !open;
    setOpen(next);
    if (next && comments.length === 0) void loadComments();
  }

  async function like() {
    try {
      const token = await currentToken();
      if (!token) return;
      const data = await authFetch<{ count?: unknown; likes?: unknown }>(projectPath(item.id, 'react'), token, {
        method: 'POST',
      });
      // The server's own count wins when it sends one; otherwise this press adds one.
      const served = typeof data?.count === 'number' ? data.count : typeof data?.likes === 'number' ? data.likes : null;
      setLikes((n) => (served !== null && Number.isFinite(served) ? served : n + 1));
    } catch (err) {
      console.error('[Feed] like:', err);
    }
  }

  async function send() {
    const text = draft;
    const content = text.trim();
    if (!content) return;
    try {
      const token = await currentToken();
      if (!token) return;
      const data = await authFetch<{ comment?: FeedComment }>(projectPath(item.id, 'comments'), token, {
        method: 'POST',
        body: JSON.stringify({ content }),
      });
      const stored =
        data?.comment && typeof data.comment === 'object'
          ? data.comment
          : { id: String(Date.now()), content: text, created_at: new Date().toISOString(), profiles: null };
      setComments((list) => [...list, stored]);
      setCommentCount((n) => n + 1);
      setDraft('');
    } catch (err) {
      console.error('[Feed] post comment:', err);
    }
  }

  function onKey(e: KeyboardEvent<HTMLInputElement>) {
    if (e.key === 'Enter' && !e.shiftKey) {
      e.preventDefault();
      void send();
    }
  }

  return (
    <article data-testid="feed-card" className="rounded-xl border border-m-border bg-m-bg-surface p-4">
      <div className="flex items-center gap-2">
        <span className="flex size-7 items-center justify-center rounded-full bg-m-accent/20 text-[12px] text-m-accent">
          {initialOf(author)}
        </span>
        <span className="text-[13px] text-m-text">{author}</span>
        <span className="rounded bg-m-bg-elevated px-1.5 text-[10px] text-m-text-dim">Lv.{level}</span>
        <span data-testid="feed-age" className="ml-auto text-[11px] text-m-text-dim">
          {ageOf(item.created_at)}
        </span>
      </div>
      <h2 className="mt-2 text-[14px] font-semibold text-m-text">{item.title}</h2>
      {description && (
        <p
          data-testid="feed-description"
          className="mt-1 whitespace-pre-wrap break-words text-[12px] text-m-text-secondary"
        >
          {description}
        </p>
      )}
      <div className="mt-3 flex gap-4 text-[12px]">
        <button
          type="button"
          aria-label="like"
          onClick={() => void like()}
          className="flex items-center gap-1 text-m-text-secondary"
        >
          <Heart className="size-4" />
          <span data-testid="like-count">{likes}</span>
        </button>
        <button
          type="button"
          aria-label="comments"
          aria-expanded={open}
          onClick={toggleComments}
          className={`flex items-center gap-1 ${open ? 'text-m-accent' : 'text-m-text-secondary'}`}
        >
          <MessageCircle className="size-4" />
          <span data-testid="comment-count">{commentCount}</span>
        </button>
      </div>
      {open && (
        <div className="mt-3 flex flex-col gap-2 border-t border-m-border pt-3">
          {commentsLoading && comments.length === 0 ? (
            <div
              role="status"
              aria-label="loading"
              className="size-4 animate-spin rounded-full border-2 border-m-accent/30 border-t-m-accent"
            />
          ) : (
            comments.map((c, i) => (
              <div key={`${c.id}-${i}`} data-testid="feed-comment" className="flex gap-2 text-[12px]">
                <span className="flex size-5 shrink-0 items-center justify-center rounded-full bg-m-bg-elevated text-[10px]">
                  {initialOf(c.profiles?.full_name)}
                </span>
                <span className="text-m-text-secondary">{c.profiles?.full_name || 'Студент'}</span>
                <span className="whitespace-pre-wrap break-words text-m-text">{c.content}</span>
              </div>
            ))
          )}
          <div className="flex gap-2">
            <input
              value={draft}
              onChange={(e) => setDraft(e.target.value)}
              onKeyDown={onKey}
              placeholder="Написать комментарий..."
              className="flex-1 rounded-md border border-m-border bg-transparent px-2 py-1 text-[12px] text-m-text"
            />
            <button
              type="button"
              aria-label="send"
              disabled={!draft.trim()}
              onClick={() => void send()}
              className="text-m-accent disabled:opacity-40"
            >
              <Send className="size-4" />
            </button>
          </div>
        </div>
      )}
    </article>
  );
}
