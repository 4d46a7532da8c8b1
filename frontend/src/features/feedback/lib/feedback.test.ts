import { describe, expect, it } from 'vitest';
import { cutToUnits, feedbackBody, feedbackSuffix, MAX_LOG } from './feedback';

describe('the feedback body', () => {
  it('keeps its keys in order, trims both fields and ends with the app and OS lines', () => {
    const body = feedbackBody('idea', '  Dark mode  ', '\n  please  \n', 'Linux x86_64');
    expect(Object.keys(body)).toEqual(['type', 'title', 'description', 'source']);
    expect(body).toEqual({
      type: 'idea',
      title: 'Dark mode',
      description: 'please\n\n---\n**App:** Moriv Workspace v0.5.7\n**OS:** Linux x86_64',
      source: 'ide',
    });
  });

  it('carries an attached log last, keeping its end when it is longer than the limit', () => {
    const cases = [
      { name: 'short', log: 'a\nb\n', sent: 'a\nb\n' },
      { name: 'at the limit', log: 'x'.repeat(MAX_LOG), sent: 'x'.repeat(MAX_LOG) },
      { name: 'over it', log: 'old\n' + 'y'.repeat(MAX_LOG), sent: 'y'.repeat(MAX_LOG) },
      // The cut falls inside the emoji: its low half is not sent alone.
      { name: 'emoji at the cut', log: '😀' + 'z'.repeat(MAX_LOG - 1), sent: 'z'.repeat(MAX_LOG - 1) },
    ];
    for (const c of cases) {
      const body = feedbackBody('bug', 't', 'd', 'Linux', c.log);
      expect(Object.keys(body), c.name).toEqual(['type', 'title', 'description', 'source', 'log']);
      expect(body.log, c.name).toBe(c.sent);
      expect(body.description, c.name).toBe('d' + feedbackSuffix('Linux'));
    }
    expect(Object.keys(feedbackBody('bug', 't', 'd', 'Linux', ''))).not.toContain('log');
  });

  it('cuts a 4000-unit description so the whole is exactly 4000 units', () => {
    const body = feedbackBody('bug', 't', 'x'.repeat(4000), 'Win32');
    expect(body.description).toHaveLength(4000);
    expect(body.description.endsWith('\n**OS:** Win32')).toBe(true);
    expect(body.description.startsWith('x'.repeat(4000 - feedbackSuffix('Win32').length))).toBe(true);
  });

  it('never splits an emoji at the cut', () => {
    const room = 4000 - feedbackSuffix('Win32').length;
    // The emoji's two halves straddle the cut.
    const text = 'a'.repeat(room - 1) + '😀' + 'tail';
    const { description } = feedbackBody('bug', 't', text, 'Win32');
    expect(description).toBe('a'.repeat(room - 1) + feedbackSuffix('Win32'));
    expect(description.length).toBe(3999);
    expect(() => encodeURIComponent(description)).not.toThrow();
    // An emoji that fits whole stays.
    expect(cutToUnits('ab😀c', 4)).toBe('ab😀');
    expect(cutToUnits('ab😀c', 3)).toBe('ab');
    expect(cutToUnits('short', 10)).toBe('short');
  });
});
