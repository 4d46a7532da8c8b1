import { FileIcon as DocumentIcon, FolderIcon } from 'lucide-react';

const EXTENSION_COLORS: Record<string, string> = {
  ts: '#3b82f6',
  tsx: '#3b82f6',
  js: '#eab308',
  jsx: '#eab308',
  json: '#a1a1a8',
  css: '#a855f7',
  html: '#f97316',
  rs: '#f97316',
  md: '#6e6e76',
  toml: '#6e6e76',
  svg: '#60a5fa',
};

export const DEFAULT_FILE_COLOR = '#303036';

/** The text after the last "." (the whole name without one), lower-cased. */
export function fileExtension(name: string): string {
  return name.slice(name.lastIndexOf('.') + 1).toLowerCase();
}

export function fileIconColor(name: string): string {
  return EXTENSION_COLORS[fileExtension(name)] ?? DEFAULT_FILE_COLOR;
}

export function FileIcon({ name, isDir }: { name: string; isDir: boolean }) {
  if (isDir) {
    return <FolderIcon size={12} data-kind="folder" className="shrink-0 fill-m-text-tertiary text-m-text-tertiary" />;
  }
  return <DocumentIcon size={12} data-kind="file" color={fileIconColor(name)} className="shrink-0" />;
}
