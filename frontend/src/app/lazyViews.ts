// The page's chunks: each area's code loads on first use, and once the first screen is idle
// the rest is fetched in the background so that no first click waits for it.
import { lazyModule, lazyView, prefetchWhenIdle, type LazyModule } from '@/shared/lib/lazy';
import { SUPABASE_URL } from '@/shared/lib/constants';
import { chatViews, editorViews, previewViews, terminalViews } from './areaViews';

const ignore = () => {};

// The terminal emulator is requested beside the layout, not after it has loaded.
const workspaceViews = lazyModule(() => {
  terminalViews.load().catch(ignore);
  return import('./ProjectLayout');
});
const academyViews = lazyModule(() => import('@/features/academy/lazy'));
const sshViews = lazyModule(() => import('@/features/ssh/lazy'));
const onboardingViews = lazyModule(() => import('@/features/onboarding'));
const settingsViews = lazyModule(() => import('@/features/settings'));
const feedbackViews = lazyModule(() => import('@/features/feedback'));
const updateViews = lazyModule(() => import('@/features/updates/lazy'));
const paletteViews = lazyModule(() => import('./palette'));

/** A project is opening: its layout and the terminal come while the host opens it. */
export function preloadProjectViews(): void {
  workspaceViews.load().catch(ignore);
}

export const ProjectLayout = lazyView(workspaceViews, (m) => m.ProjectLayout);
export const LearningScreen = lazyView(academyViews, (m) => m.LearningScreen);
export const AuthScreen = lazyView(academyViews, (m) => m.AuthScreen);
export const SshPrompts = lazyView(sshViews, (m) => m.SshPrompts);
export const OnboardingWizard = lazyView(onboardingViews, (m) => m.OnboardingWizard);
export const SettingsDialog = lazyView(settingsViews, (m) => m.SettingsDialog);
export const BugReportDialog = lazyView(feedbackViews, (m) => m.BugReportDialog);
export const UpdateDialog = lazyView(updateViews, (m) => m.UpdateDialog);
export const CommandPalette = lazyView(paletteViews, (m) => m.CommandPalette);

/**
 * Everything a later click may need, in the order a learner tends to reach it, fetched once
 * `shown` settles: until the first screen is on screen the page's time is the first screen's.
 */
export function prefetchViews(shown: Promise<unknown>): void {
  const later: LazyModule<unknown>[] = [
    workspaceViews,
    terminalViews,
    editorViews,
    paletteViews,
    settingsViews,
    chatViews,
    sshViews,
    previewViews,
    feedbackViews,
    updateViews,
    onboardingViews,
  ];
  // Without the hosted service no one signs in and no learning screen opens.
  if (SUPABASE_URL !== '') later.push(academyViews);
  prefetchWhenIdle(later, shown);
}
