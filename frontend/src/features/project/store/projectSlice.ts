import { db } from '@/shared/lib/bridge';
import { trackEvent } from '@/shared/lib/analytics';
import { persistSetting } from '@/shared/lib/persist';
import type { CliTool, LaunchConfig, Project, RecentProject } from '@/shared/lib/types';
import type { SliceCreator } from '@/store/types';

export const MAX_RECENT_PROJECTS = 5;

export interface ProjectSlice {
  /** a project is open exactly when this is not null */
  projectPath: string | null;
  projectName: string;
  projectId: string | null;
  defaultCli: string | null;
  recentProjects: RecentProject[];
  cliTools: CliTool[];
  launchConfigs: LaunchConfig[];
  lastLaunchConfigId: string | null;
  /**
   * Opens (path) or clears (null) the current project. Opening asks the database
   * for the project's row once and resolves to it (null on failure), so the
   * shell's own steps reuse that one answer instead of counting a second opening.
   */
  setProject: (path: string | null, name?: string) => Promise<Project | null>;
  addRecent: (project: RecentProject) => void;
  setCliTools: (tools: CliTool[]) => void;
  /** `answer`: the project list read already sent (at start-up); without it, one is sent now. */
  loadProjectFromDB: (answer?: ReturnType<typeof db.projects.list>) => Promise<void>;
  loadLaunchConfigs: (projectId: string | null) => Promise<void>;
  setLastLaunchConfigId: (id: string | null) => void;
  removeLaunchConfig: (id: string) => void;
}

/** The text after the last "/", else "project". Only "/" separates. */
export function projectNameFromPath(path: string): string {
  const last = path.slice(path.lastIndexOf('/') + 1);
  return last || 'project';
}

export const createProjectSlice: SliceCreator<ProjectSlice> = (set, get) => ({
  projectPath: null,
  projectName: '',
  projectId: null,
  defaultCli: null,
  recentProjects: [],
  cliTools: [],
  launchConfigs: [],
  lastLaunchConfigId: null,

  setProject: (path, name) => {
    if (!path) {
      set({ projectPath: null, projectName: '', projectId: null, defaultCli: null, launchConfigs: [] });
      persistSetting('lastProjectPath', '');
      return Promise.resolve(null);
    }
    const projectName = name || projectNameFromPath(path);
    set({ projectPath: path, projectName });
    trackEvent('project_opened');
    return db.projects.getOrCreate(projectName, path).then(
      (project) => {
        // An answer for a project that is no longer the open one must not label the current one.
        if (project && get().projectPath === path) {
          set({ projectId: project.id, defaultCli: project.default_cli ?? null });
          persistSetting('lastProjectPath', path);
        }
        return project ?? null;
      },
      (err: unknown) => {
        console.error('[DB] getOrCreate:', err);
        return null;
      },
    );
  },

  // The row itself comes from setProject's one get-or-create: a second call here
  // would count the same opening twice.
  addRecent: (project) => {
    set((s) => ({
      recentProjects: [project, ...s.recentProjects.filter((p) => p.path !== project.path)].slice(
        0,
        MAX_RECENT_PROJECTS,
      ),
    }));
  },

  setCliTools: (tools) => set({ cliTools: tools }),

  loadProjectFromDB: async (answer) => {
    try {
      const projects = await (answer ?? db.projects.list());
      if (!Array.isArray(projects) || projects.length === 0) return;
      // Array.prototype.sort is stable: equal times keep the answer's order.
      const recent = [...projects]
        .sort((a, b) => b.last_opened - a.last_opened)
        .slice(0, MAX_RECENT_PROJECTS)
        .map((p) => ({ name: p.name, path: p.path }));
      set({ recentProjects: recent });
    } catch {
      // The recent list stays as it is.
    }
  },

  loadLaunchConfigs: async (projectId) => {
    try {
      const configs = await db.launchConfigs.list(projectId);
      set({ launchConfigs: configs });
    } catch (err) {
      console.error('[DB] launch configs:', err);
    }
  },

  setLastLaunchConfigId: (id) => {
    set({ lastLaunchConfigId: id });
    persistSetting('lastLaunchConfigId', id ?? '');
  },

  removeLaunchConfig: (id) =>
    set((s) => ({
      launchConfigs: s.launchConfigs.filter((c) => c.id !== id),
      lastLaunchConfigId: s.lastLaunchConfigId === id ? null : s.lastLaunchConfigId,
    })),
});
