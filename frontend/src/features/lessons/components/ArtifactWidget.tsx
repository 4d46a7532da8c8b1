import { useState } from 'react';
import { FileText } from 'lucide-react';
import type { ArtifactDefinition } from '../lib/api';

export function ArtifactWidget({
  definition,
  onSubmit,
}: {
  definition: ArtifactDefinition;
  onSubmit: (text: string) => void;
}) {
  const [text, setText] = useState('');
  const rubric = Array.isArray(definition.rubric) ? definition.rubric : [];
  return (
    <div data-testid="artifact" className="rounded-xl border border-m-border p-3 text-[13px]">
      <div className="flex items-center gap-2 font-semibold text-m-text">
        <FileText className="size-4" />
        {definition.title}
      </div>
      <p className="my-1 text-m-text-secondary">{definition.description}</p>
      {rubric.length > 0 && (
        <div className="my-2 rounded-md bg-m-bg-elevated p-2 text-[12px]">
          <div className="font-semibold">Критерии оценки</div>
          {rubric.map((c, i) => (
            <div key={i}>• {c}</div>
          ))}
        </div>
      )}
      <textarea
        rows={4}
        value={text}
        onChange={(e) => setText(e.target.value)}
        placeholder="Напиши свой ответ..."
        className="w-full rounded-md border border-m-border bg-transparent p-2 text-m-text"
      />
      <button
        type="button"
        disabled={!text.trim()}
        onClick={() => onSubmit(text.trim())}
        className="mt-2 rounded-md bg-green-500/20 px-3 py-1.5 text-[12px] text-green-300 disabled:opacity-40"
      >
        Отправить на проверку
      </button>
    </div>
  );
}
