import {
  CircleDotIcon,
  FileMinusIcon,
  FilePlusIcon,
  FileQuestionIcon,
  PencilIcon,
  type LucideIcon,
} from 'lucide-react';

export interface KindStyle {
  Icon: LucideIcon;
  color: string;
}

const KINDS: Record<string, KindStyle> = {
  modified: { Icon: PencilIcon, color: '#eab308' },
  added: { Icon: FilePlusIcon, color: '#22c55e' },
  deleted: { Icon: FileMinusIcon, color: '#ef4444' },
  untracked: { Icon: FileQuestionIcon, color: '#a1a1a8' },
  renamed: { Icon: CircleDotIcon, color: '#c4a882' },
  copied: { Icon: CircleDotIcon, color: '#c4a882' },
  other: { Icon: CircleDotIcon, color: '#6e6e76' },
};

const UNKNOWN: KindStyle = { Icon: CircleDotIcon, color: '#52525b' };

/** Icon and colour of a change kind as the status lists name it. */
export function gitKindStyle(kind: string): KindStyle {
  return Object.hasOwn(KINDS, kind) ? KINDS[kind] : UNKNOWN;
}
