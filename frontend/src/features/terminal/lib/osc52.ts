// OSC 52, the clipboard request programs send (also across SSH): "Pc;Pd", with Pc the selections
// named and Pd the text in base64, or "?" to read the clipboard back. Only setting is honoured:
// a read would hand the clipboard to whatever program, local or remote, asked.

/** Longest base64 payload taken: about 1 MiB of text. */
export const OSC52_MAX_BASE64 = 1_400_000;

export type Osc52Request = { kind: 'set'; text: string } | { kind: 'query' } | { kind: 'invalid' };

const SELECTIONS = /^[cpqs0-7]*$/;
const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;

export function parseOsc52(data: string): Osc52Request {
  const semi = data.indexOf(';');
  if (semi < 0) return { kind: 'invalid' };
  const targets = data.slice(0, semi);
  const payload = data.slice(semi + 1);
  if (!SELECTIONS.test(targets)) return { kind: 'invalid' };
  if (payload === '?') return { kind: 'query' };
  if (payload.length === 0 || payload.length > OSC52_MAX_BASE64) return { kind: 'invalid' };
  const b64 = payload.replace(/\s+/g, '');
  if (b64.length % 4 === 1 || !BASE64.test(b64)) return { kind: 'invalid' };
  let bytes: Uint8Array;
  try {
    bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
  } catch {
    return { kind: 'invalid' };
  }
  return { kind: 'set', text: new TextDecoder().decode(bytes) };
}
