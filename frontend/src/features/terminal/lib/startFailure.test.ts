import { describe, expect, it } from 'vitest';
import { CLI_INSTALL_URLS } from '@/shared/lib/constants';
import { programOf, startFailureText } from './startFailure';

const texts = { title: 'Failed to create terminal', install: 'Install' };
const reason = 'claude: not found on PATH /usr/bin:/bin';

describe('startFailureText', () => {
  it.each([
    ['an assistant', 'claude', 'Claude Code', `Install Claude Code: ${CLI_INSTALL_URLS.claude}`],
    [
      'an assistant with arguments, by its path',
      '/opt/bin/codex --full-auto',
      'Codex',
      `Install Codex: ${CLI_INSTALL_URLS.codex}`,
    ],
    ['an assistant without a detected name', 'gemini', undefined, `Install gemini: ${CLI_INSTALL_URLS.gemini}`],
  ])('names the reason and the install page of %s', (_what, command, name, link) => {
    const lines = startFailureText(command, reason, texts, name).split('\r\n');
    expect(lines[0]).toContain('Failed to create terminal');
    expect(lines).toContain(reason);
    expect(lines).toContain(link);
  });

  it.each([
    ['another program', 'htop'],
    ['a plain shell', undefined],
    ['a name that is no own key of the table', 'constructor'],
  ])('names only the reason for %s', (_what, command) => {
    const text = startFailureText(command, reason, texts);
    expect(text).toContain(reason);
    expect(text).not.toContain('Install');
  });

  it('keeps every line of a reason on a line of its own', () => {
    expect(startFailureText('x', 'one\ntwo', texts).split('\r\n').slice(1, 3)).toEqual(['one', 'two']);
  });

  it('takes the program from the first word of a command', () => {
    expect(programOf('  /usr/local/bin/claude --resume  ')).toBe('claude');
  });
});
