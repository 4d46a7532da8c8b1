import { afterEach, describe, expect, it, vi } from 'vitest';
import { OPT_OUT_KEY, filterCrashReport, isOptedOut, sessionDurationSeconds } from './analytics';

describe('opt-out flag', () => {
  it.each([
    ['true', true],
    ['1', false],
    ['yes', false],
    ['TRUE', false],
    [null, false],
  ])('entry %s opts out: %s', (value, expected) => {
    if (value !== null) localStorage.setItem(OPT_OUT_KEY, value);
    expect(isOptedOut()).toBe(expected);
  });
});

describe('initAnalytics and trackEvent', () => {
  afterEach(() => vi.resetModules());

  it('with both build settings empty accepts events and starts no client, sending nothing', async () => {
    const fetchSpy = vi.spyOn(globalThis, 'fetch');
    const mod = await import('./analytics');
    mod.initAnalytics();
    expect(mod.isAnalyticsInitialized()).toBe(true);
    expect(() => mod.trackEvent('app_launched', { version: '0.5.7' })).not.toThrow();
    expect(() => mod.captureException(new Error('x'))).not.toThrow();
    expect(mod.telemetryClientsStarted()).toEqual({ crash: false, analytics: false });
    expect(fetchSpy).not.toHaveBeenCalled();
  });

  it('stays uninitialised for the page when opted out at load, even if settings were given', async () => {
    localStorage.setItem(OPT_OUT_KEY, 'true');
    const mod = await import('./analytics');
    mod.initAnalytics({ crashEndpoint: 'https://key@example.invalid/1', analyticsKey: 'phc_key' });
    expect(mod.isAnalyticsInitialized()).toBe(false);
    expect(mod.telemetryClientsStarted()).toEqual({ crash: false, analytics: false });
  });
});

describe('crash report filter', () => {
  it.each([
    [
      'a failure inside the host bridge object',
      { type: 'TypeError', value: 'window.__MORIV_IPC__ is undefined' },
      true,
    ],
    ['an ipc:// address', { type: 'Error', value: 'fetch ipc://localhost/read_file failed' }, true],
    ['an ordinary page error', { type: 'Error', value: 'Cannot read properties of null' }, false],
  ])('%s dropped: %s', (_name, exception, dropped) => {
    const report = { exception: { values: [exception] } };
    expect(filterCrashReport(report)).toBe(dropped ? null : report);
  });

  it('keeps a report without exceptions', () => {
    const report: { message: string; exception?: undefined } = { message: 'note' };
    expect(filterCrashReport(report)).toBe(report);
  });
});

describe('session duration', () => {
  it.each([
    [90_400, 90],
    [90_500, 91],
    [0, 0],
  ])('%d ms gives %d s', (ms, seconds) => {
    expect(sessionDurationSeconds(1_000, 1_000 + ms)).toBe(seconds);
  });
});
