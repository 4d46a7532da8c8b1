// The lesson player's calls to the maker's web API.
import { authFetch } from '@/shared/lib/api';

export interface ContentBlock {
  type: 'text' | 'term' | 'diagram' | 'realWorld';
  value: unknown;
}
export interface QuizQuestion {
  question: string;
  options: string[];
  correctIndex: number;
  explanation?: string;
}
export interface ArtifactDefinition {
  slug: string;
  title: string;
  description: string;
  type: string;
  optional?: boolean;
  rubric?: string[];
}
export interface LessonContent {
  title: string;
  number: string;
  slug: string;
  moduleSlug: string;
  goal?: string;
  analogy?: string;
  videoUrl?: string;
  videoThumbnail?: string;
  explanation: ContentBlock[];
  quiz: QuizQuestion[];
  artifacts?: ArtifactDefinition[];
  misconceptions?: { myth: string; reality: string }[];
}
export interface NextLesson {
  moduleSlug: string;
  lessonSlug: string;
  title: string;
  number: string;
}

export function fetchLessonContent(moduleSlug: string, lessonSlug: string, token: string) {
  const query = new URLSearchParams({ moduleSlug, lessonSlug });
  return authFetch<{ lesson: LessonContent; state?: unknown; quizResult?: { score: number; total: number } | null }>(
    `/api/academy/mobile-lesson?${query.toString()}`,
    token,
  );
}

export function fetchNextLesson(token: string) {
  return authFetch<{ next?: NextLesson | null; allComplete?: boolean }>('/api/academy/mobile-lesson/next', token);
}

export function lessonAction(token: string, action: 'startLesson' | 'saveQuiz', data: Record<string, unknown>) {
  return authFetch('/api/academy/mobile-lesson/actions', token, {
    method: 'POST',
    body: JSON.stringify({ action, ...data }),
  });
}
