import { describe, expectTypeOf, it } from 'vitest';
import type { Snippet, TerminalTab } from './types';

// Checked by the type-check of the build: records must say what the back end sends.
describe('page records', () => {
  it('a snippet without tags carries null', () => {
    expectTypeOf<Snippet['tags']>().toEqualTypeOf<string | null>();
  });
  it('terminal tabs carry their saved-session key', () => {
    expectTypeOf<TerminalTab['sessionId']>().toEqualTypeOf<string | undefined>();
  });
});
