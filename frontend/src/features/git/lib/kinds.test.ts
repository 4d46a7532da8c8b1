import { describe, expect, it } from 'vitest';
import { CircleDotIcon, FileMinusIcon, FilePlusIcon, FileQuestionIcon, PencilIcon } from 'lucide-react';
import { gitKindStyle } from './kinds';

describe('gitKindStyle', () => {
  it.each([
    ['modified', PencilIcon, '#eab308'],
    ['added', FilePlusIcon, '#22c55e'],
    ['deleted', FileMinusIcon, '#ef4444'],
    ['untracked', FileQuestionIcon, '#a1a1a8'],
    ['renamed', CircleDotIcon, '#c4a882'],
    ['copied', CircleDotIcon, '#c4a882'],
    // A conflict of a merge (both letters U) arrives as "other".
    ['other', CircleDotIcon, '#6e6e76'],
    ['typechange', CircleDotIcon, '#52525b'],
    ['', CircleDotIcon, '#52525b'],
    // Names an object already has must not be taken for kinds.
    ['constructor', CircleDotIcon, '#52525b'],
    ['toString', CircleDotIcon, '#52525b'],
  ])('%j', (kind, Icon, color) => {
    expect(gitKindStyle(kind)).toEqual({ Icon, color });
  });
});
