/**
 * A reader of server-sent events as browsers read them: CR LF, LF and CR all end a line, several
 * "data" lines of one event are joined with "\n", an event is dispatched on a blank line, and a
 * last event without its blank line is dropped.
 */
export interface SseEvent {
  event: string;
  data: string;
}

export class SseParser {
  private line = '';
  private afterCR = false;
  private data: string[] = [];
  private eventType = '';

  /** Feeds decoded text; returns the events it completed, in order. */
  push(text: string): SseEvent[] {
    const out: SseEvent[] = [];
    let start = 0;
    for (let i = 0; i < text.length; i++) {
      const c = text.charCodeAt(i);
      if (this.afterCR) {
        this.afterCR = false;
        // The LF of a CR LF pair, possibly in the next chunk.
        if (c === 10) {
          start = i + 1;
          continue;
        }
      }
      if (c === 10 || c === 13) {
        this.line += text.slice(start, i);
        this.endLine(out);
        this.afterCR = c === 13;
        start = i + 1;
      }
    }
    this.line += text.slice(start);
    return out;
  }

  private endLine(out: SseEvent[]) {
    const line = this.line;
    this.line = '';
    if (line === '') {
      if (this.data.length > 0) out.push({ event: this.eventType || 'message', data: this.data.join('\n') });
      this.data = [];
      this.eventType = '';
      return;
    }
    if (line.startsWith(':')) return;
    const colon = line.indexOf(':');
    const field = colon < 0 ? line : line.slice(0, colon);
    let value = colon < 0 ? '' : line.slice(colon + 1);
    if (value.startsWith(' ')) value = value.slice(1);
    if (field === 'data') this.data.push(value);
    else if (field === 'event') this.eventType = value;
  }
}
