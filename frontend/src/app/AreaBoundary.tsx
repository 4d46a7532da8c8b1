import { Suspense, type ReactNode } from 'react';
import { t, type TranslationKey } from '@/shared/i18n';
import { ErrorBoundary } from './ErrorBoundary';

/** The workspace areas that each get their own error screen, so one failing panel spares the rest. */
export const AREA_BOUNDARIES = {
  editor: 'editorError',
  terminal: 'terminalError',
  preview: 'previewError',
  mentor: 'mentorTitle',
  explorer: 'fileTreeError',
  statusBar: 'statusBarError',
  learning: 'learningError',
} as const satisfies Record<string, TranslationKey>;

export type BoundaryArea = keyof typeof AREA_BOUNDARIES;

export function AreaBoundary({ area, children }: { area: BoundaryArea; children?: ReactNode }) {
  return (
    <ErrorBoundary name={area} fallbackTitle={t(AREA_BOUNDARIES[area])}>
      {/* An area whose code is still loading stays empty; one that fails to load shows the error screen. */}
      <Suspense fallback={null}>{children}</Suspense>
    </ErrorBoundary>
  );
}

/** A view outside the areas whose code comes as a chunk: a load that fails shows the general error screen. */
export function ViewBoundary({ name, children }: { name: string; children?: ReactNode }) {
  return (
    <ErrorBoundary name={name}>
      <Suspense fallback={null}>{children}</Suspense>
    </ErrorBoundary>
  );
}
