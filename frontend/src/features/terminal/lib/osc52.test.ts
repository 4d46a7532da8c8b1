import { describe, expect, it } from 'vitest';
import { OSC52_MAX_BASE64, parseOsc52 } from './osc52';

const b64 = (text: string) => btoa(String.fromCharCode(...new TextEncoder().encode(text)));

describe('parseOsc52', () => {
  it.each([
    ['the clipboard', `c;${b64('hello')}`, 'hello'],
    ['no selection named', `;${b64('hello')}`, 'hello'],
    ['several selections', `pc;${b64('x')}`, 'x'],
    ['UTF-8 text', `c;${b64('héllo 🤖 中')}`, 'héllo 🤖 中'],
    [
      'base64 broken across lines',
      `c;${b64('a longer text to wrap').replace(/(.{8})/g, '$1\n')}`,
      'a longer text to wrap',
    ],
  ])('sets %s', (_what, data, text) => {
    expect(parseOsc52(data)).toEqual({ kind: 'set', text });
  });

  it('reads a request for the clipboard as a query, never as text', () => {
    expect(parseOsc52('c;?')).toEqual({ kind: 'query' });
    expect(parseOsc52(';?')).toEqual({ kind: 'query' });
  });

  it.each([
    ['no separator', 'aGVsbG8='],
    ['an unknown selection', `x;${b64('hi')}`],
    ['not base64', 'c;hello world!'],
    ['a cut-off payload', 'c;aGVsb'],
    ['nothing to set', 'c;'],
    ['over the size bound', `c;${'A'.repeat(OSC52_MAX_BASE64 + 4)}`],
  ])('refuses %s', (_what, data) => {
    expect(parseOsc52(data)).toEqual({ kind: 'invalid' });
  });

  it('takes a payload at the size bound', () => {
    const data = `c;${'QUFB'.repeat(OSC52_MAX_BASE64 / 4)}`;
    const request = parseOsc52(data);
    expect(request.kind).toBe('set');
  });
});
