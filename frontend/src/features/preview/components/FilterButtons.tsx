import type { ReactNode } from 'react';
import { t } from '@/shared/i18n';

// The devtools panels' filter row: one pressed button per choice, each with its optional count.
export function FilterButtons<V extends string>({
  testPrefix,
  options,
  value,
  onChange,
  badge,
}: {
  testPrefix: string;
  options: { value: V; label: string }[];
  value: V;
  onChange: (value: V) => void;
  badge: (value: V) => ReactNode;
}) {
  return (
    <>
      {options.map((o) => (
        <button
          key={o.value}
          type="button"
          data-testid={`${testPrefix}-filter-${o.value}`}
          aria-pressed={value === o.value}
          className={`rounded px-1.5 py-0.5 ${value === o.value ? 'bg-m-bg-hover text-m-text' : 'text-m-text-tertiary'}`}
          onClick={() => onChange(o.value)}
        >
          {t(o.label)}
          {badge(o.value)}
        </button>
      ))}
    </>
  );
}
