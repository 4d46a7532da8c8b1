import { X } from 'lucide-react';
import { t } from '@/shared/i18n';
import { useAppStore } from '@/store';
import { compactSelector, formatBox } from '../lib/format';

export function InspectOverlay() {
  const result = useAppStore((s) => s.inspectResult);
  const clear = useAppStore((s) => s.clearInspectResult);
  const setInspectMode = useAppStore((s) => s.setInspectMode);
  if (!result) {
    return (
      <div data-testid="inspect-panel" className="min-h-[80px] p-3 text-[11px] text-m-text-dim">
        {t('previewClickToInspect')}
      </div>
    );
  }
  const text = result.textContent.slice(0, 120);
  const styles = Object.entries(result.computedStyles);
  return (
    <div data-testid="inspect-panel" className="max-h-[300px] min-h-[80px] overflow-auto p-2 text-[11px]">
      <div className="mb-2 flex items-center">
        <span data-testid="inspect-selector" className="font-mono text-m-accent">
          {compactSelector(result)}
        </span>
        <button
          type="button"
          aria-label="close"
          className="ml-auto text-m-text-tertiary"
          onClick={() => {
            clear();
            setInspectMode(false);
          }}
        >
          <X size={12} />
        </button>
      </div>
      <div className="grid grid-cols-[60px_1fr] gap-x-2 gap-y-0.5">
        <span className="text-m-text-tertiary">{t('tagName')}</span>
        <span className="font-mono">{`<${result.tagName}>`}</span>
        {result.id && (
          <>
            <span className="text-m-text-tertiary">ID</span>
            <span className="font-mono">#{result.id}</span>
          </>
        )}
        {result.className && (
          <>
            <span className="text-m-text-tertiary">{t('className')}</span>
            <span className="font-mono">{result.className}</span>
          </>
        )}
        <span className="text-m-text-tertiary">{t('boundingBox')}</span>
        <span data-testid="inspect-box" className="font-mono">
          {formatBox(result.boundingBox)}
        </span>
        {text !== '' && (
          <>
            <span className="text-m-text-tertiary">{t('textContent')}</span>
            <span className="truncate" title={text}>
              {text}
            </span>
          </>
        )}
      </div>
      {styles.length > 0 && (
        <>
          <div className="mt-2 mb-1 text-m-text-tertiary">{t('previewStyles')}</div>
          {styles.map(([name, value]) => (
            <div key={name} className="flex gap-2 font-mono text-[10px]">
              <span className="text-m-text-secondary">{name}</span>
              <span className="flex items-center gap-1">
                {name.includes('color') && value.startsWith('rgb') && (
                  <span
                    data-testid="color-swatch"
                    className="inline-block size-2.5 rounded-sm"
                    style={{ background: value }}
                  />
                )}
                {value}
              </span>
            </div>
          ))}
        </>
      )}
    </div>
  );
}
