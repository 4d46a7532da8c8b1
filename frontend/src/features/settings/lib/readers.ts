// How stored setting texts are read back. Values written by this page are JSON
// text; older or hand-made rows may hold bare text, which the readers accept.

/** Absent or empty: nothing. A JSON string: that string. Anything else: the raw text. */
export function readText(raw: string | null | undefined): string | undefined {
  if (raw === undefined || raw === null || raw === '') return undefined;
  try {
    const parsed: unknown = JSON.parse(raw);
    return typeof parsed === 'string' ? parsed : raw;
  } catch {
    return raw;
  }
}

/**
 * Absent or empty: nothing. A JSON number: that number. Other JSON: the decimal
 * number at the start of the text (NaN when there is none). Not JSON: that
 * leading number, or nothing when it is zero or NaN.
 */
export function readNumber(raw: string | null | undefined): number | undefined {
  if (raw === undefined || raw === null || raw === '') return undefined;
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    const leading = parseFloat(raw);
    return leading === 0 || Number.isNaN(leading) ? undefined : leading;
  }
  return typeof parsed === 'number' ? parsed : parseFloat(raw);
}

/** A reader's result that can be used as a size or ratio: a finite number. */
export function finite(value: number | undefined): number | undefined {
  return value !== undefined && Number.isFinite(value) ? value : undefined;
}

/** Text form of a preference as `updateSettings` stores it. */
export function settingText(value: string | number | boolean): string {
  return JSON.stringify(value);
}
