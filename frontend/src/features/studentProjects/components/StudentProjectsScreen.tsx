import { useCallback, useState } from 'react';
import { Check, ChevronLeft, ChevronRight, Plus, Rocket } from 'lucide-react';
import { useAppStore } from '@/store';
import { useRemoteData } from '@/shared/hooks/useRemoteData';
import { t } from '@/shared/i18n';
import { supabase } from '@/shared/lib/supabase';
import { CenteredSign, LoadFailed, Spinner } from '@/shared/components/ScreenStates';

export interface StudentProject {
  id: string;
  name: string;
  tagline: string | null;
  description: string | null;
  project_type: string | null;
  created_at: string;
}
export interface RoadmapMark {
  project_id: string;
  template_slug: string;
  item_id: string;
  checked_at: string;
}

const statusOf = (p: StudentProject) => (p.project_type != null ? 'Черновик' : 'Идея');

function StatusChip({ project }: { project: StudentProject }) {
  return (
    <span className="rounded-full bg-m-bg-elevated px-2 py-0.5 text-[10px] text-m-text-secondary">
      {statusOf(project)}
    </span>
  );
}

export function StudentProjectsScreen() {
  const userId = useAppStore((s) => s.academyUser?.id ?? null);
  const [selected, setSelected] = useState<StudentProject | null>(null);
  const load = useCallback(async () => {
    if (!userId || !supabase) return [];
    const { data, error } = await supabase
      .from('student_projects')
      .select('id,name,tagline,description,project_type,created_at')
      .eq('user_id', userId)
      .order('created_at', { ascending: false });
    if (error) throw new Error(error.message || 'query failed');
    return Array.isArray(data) ? (data as StudentProject[]) : [];
  }, [userId]);
  const { data, loading, error: failed, reload } = useRemoteData(load, '[Projects]');
  const projects = data ?? [];

  if (!userId) return <CenteredSign testId="projects-signin" sign="🚀" text={t('signInProjects')} />;
  if (loading) return <Spinner />;
  if (selected) return <ProjectDetail project={selected} userId={userId} onBack={() => setSelected(null)} />;

  return (
    <div data-testid="projects-screen" className="h-full w-full overflow-y-auto">
      <div className="mx-auto flex max-w-2xl flex-col gap-4 p-6">
        <div className="flex items-start justify-between">
          <div>
            <h1 className="text-xl font-semibold text-m-text">Мои проекты</h1>
            <p className="text-[12px] text-m-text-dim">Твои проекты и идеи</p>
          </div>
          {/* No action yet: projects are created from a Vision Statement on the site. */}
          <button
            type="button"
            className="flex items-center gap-1 rounded-md border border-m-border px-3 py-1.5 text-[12px] text-m-text"
          >
            <Plus className="size-4" /> Новый проект
          </button>
        </div>
        {failed ? (
          <LoadFailed onRetry={reload} detail={failed} />
        ) : projects.length === 0 ? (
          <div className="flex flex-col items-center gap-2 py-10 text-center">
            <Rocket className="size-8 text-m-text-dim" />
            <p className="text-[13px] text-m-text">У тебя пока нет проектов</p>
            <p className="text-[12px] text-m-text-dim">Сдай Vision Statement, чтобы создать проект автоматически</p>
          </div>
        ) : (
          <ul className="flex flex-col gap-2">
            {projects.map((p, i) => (
              <li key={`${p.id}-${i}`}>
                <button
                  type="button"
                  data-testid="project-row"
                  onClick={() => setSelected(p)}
                  className="flex w-full items-center gap-3 rounded-lg border border-m-border px-3 py-2 text-left hover:bg-m-bg-elevated"
                >
                  <Rocket className="size-5 shrink-0 text-m-accent" />
                  <span className="flex min-w-0 flex-1 flex-col">
                    <span className="flex items-center gap-2">
                      <span data-testid="project-name" className="truncate text-[13px] text-m-text">
                        {p.name}
                      </span>
                      <StatusChip project={p} />
                    </span>
                    {p.tagline && <span className="truncate text-[11px] text-m-text-dim">{p.tagline}</span>}
                  </span>
                  <ChevronRight className="size-4 text-m-text-dim" />
                </button>
              </li>
            ))}
          </ul>
        )}
      </div>
    </div>
  );
}

function ProjectDetail({ project, userId, onBack }: { project: StudentProject; userId: string; onBack: () => void }) {
  const [removeFailed, setRemoveFailed] = useState(false);
  const load = useCallback(async () => {
    if (!supabase) return undefined;
    const { data, error } = await supabase
      .from('project_roadmap_progress')
      .select('project_id,template_slug,item_id,checked_at')
      .eq('project_id', project.id);
    if (error) throw new Error(error.message || 'query failed');
    return Array.isArray(data) ? (data as RoadmapMark[]) : [];
    // A change of learner asks again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [project.id, userId]);
  const { data, loading, error: failed, reload, setData: setMarks } = useRemoteData(load, '[Projects] roadmap:');
  const marks = data ?? [];

  async function remove(mark: RoadmapMark) {
    if (!supabase) return;
    setRemoveFailed(false);
    try {
      const { error, count } = await supabase
        .from('project_roadmap_progress')
        .delete({ count: 'exact' })
        .eq('project_id', mark.project_id)
        .eq('template_slug', mark.template_slug)
        .eq('item_id', mark.item_id);
      // The mark leaves only when the service says a row went: a refused delete keeps it.
      if (error || count === 0) throw new Error(error?.message ?? 'nothing was deleted');
      setMarks((list = []) =>
        list.filter((m) => !(m.template_slug === mark.template_slug && m.item_id === mark.item_id)),
      );
    } catch (err) {
      console.error('[Projects] remove mark:', err);
      setRemoveFailed(true);
    }
  }

  return (
    <div data-testid="project-detail" className="h-full w-full overflow-y-auto">
      <div className="mx-auto flex max-w-2xl flex-col gap-4 p-6">
        <button
          type="button"
          onClick={onBack}
          className="flex items-center gap-1 self-start text-[12px] text-m-text-secondary"
        >
          <ChevronLeft className="size-4" /> Все проекты
        </button>
        <div className="flex items-start gap-3">
          <Rocket className="size-7 shrink-0 text-m-accent" />
          <div className="flex min-w-0 flex-1 flex-col">
            <h1 className="text-lg font-semibold text-m-text">{project.name}</h1>
            {project.tagline && <p className="text-[12px] text-m-text-dim">{project.tagline}</p>}
          </div>
          <StatusChip project={project} />
        </div>
        {project.description && (
          <p className="whitespace-pre-wrap break-words text-[13px] text-m-text-secondary">{project.description}</p>
        )}
        <section className="rounded-xl border border-m-border bg-m-bg-surface p-4">
          <div className="mb-2 flex items-center justify-between">
            <h2 className="text-[13px] font-semibold text-m-text">Роудмап</h2>
            <span data-testid="marks-count" className="text-[12px] text-m-text-dim">
              {marks.length} выполнено
            </span>
          </div>
          {loading ? (
            <div
              role="status"
              aria-label="loading"
              className="mx-auto size-5 animate-spin rounded-full border-2 border-m-accent/30 border-t-m-accent"
            />
          ) : failed ? (
            <LoadFailed onRetry={reload} detail={failed} />
          ) : marks.length === 0 ? (
            <p className="text-[12px] text-m-text-dim">Начни отмечать выполненные пункты в программе</p>
          ) : (
            <div className="flex flex-col gap-1">
              {marks.map((m) => (
                <button
                  key={`${m.template_slug}-${m.item_id}`}
                  type="button"
                  data-testid="roadmap-mark"
                  onClick={() => void remove(m)}
                  className="flex items-center gap-2 rounded px-2 py-1 text-left text-[12px] text-m-text hover:bg-m-bg-elevated"
                >
                  <Check className="size-4 text-green-500" />
                  {String(m.item_id).replaceAll('.', ' › ')}
                </button>
              ))}
            </div>
          )}
          {removeFailed && (
            <p role="alert" className="mt-2 text-[11px] text-red-400">
              {t('projectsMarkNotRemoved')}
            </p>
          )}
        </section>
      </div>
    </div>
  );
}
