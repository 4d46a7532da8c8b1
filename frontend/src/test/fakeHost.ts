// A stand-in for the desktop host's injected object: records every call, answers
// from per-command handlers, and delivers events emitted by the test.
import type { MorivHost } from '@/shared/lib/bridge';

export interface HostCall {
  cmd: string;
  args: Record<string, unknown> | undefined;
}

type Handler = (args: Record<string, unknown> | undefined) => unknown;

export class FakeHost implements MorivHost {
  label = 'main';
  calls: HostCall[] = [];
  /** when set, every call rejects with "<cmd> failed" */
  failAll = false;
  private handlers = new Map<string, Handler>();
  private listeners = new Map<string, Set<(payload: unknown) => void>>();

  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ cmd, args });
    if (this.failAll) return Promise.reject(`${cmd} failed`);
    const handler = this.handlers.get(cmd);
    if (!handler) return Promise.resolve(null);
    try {
      return Promise.resolve(handler(args));
    } catch (err) {
      return Promise.reject(err);
    }
  }

  listen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
    const set = this.listeners.get(event) ?? new Set();
    set.add(handler);
    this.listeners.set(event, set);
    return Promise.resolve(() => {
      set.delete(handler);
    });
  }

  on(cmd: string, handler: Handler): void {
    this.handlers.set(cmd, handler);
  }

  emit(event: string, payload: unknown): void {
    for (const handler of [...(this.listeners.get(event) ?? [])]) handler(payload);
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  callsTo(cmd: string): HostCall[] {
    return this.calls.filter((call) => call.cmd === cmd);
  }

  /** The settings written through `db_set_setting`, in order, as [key, value]. */
  settingWrites(): [string, string][] {
    return this.callsTo('db_set_setting').map((call) => [String(call.args?.key), String(call.args?.value)]);
  }

  reset(): void {
    this.calls = [];
    this.failAll = false;
    this.label = 'main';
    this.handlers.clear();
    this.listeners.clear();
  }
}

export const fakeHost = new FakeHost();
