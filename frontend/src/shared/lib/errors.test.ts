import { describe, expect, it, vi } from 'vitest';
import { toast } from 'sonner';
import { handleError, trySafe } from './errors';

describe('handleError', () => {
  it.each([
    [
      'a rejected command string with context',
      'Lock poisoned',
      'Failed to save file',
      'Failed to save file: Lock poisoned',
    ],
    ['an error object without context', new Error('disk full'), undefined, 'disk full'],
    ['a non-error value', 42, 'ctx', 'ctx: 42'],
  ])('%s', (_name, error, context, shown) => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    const toastError = vi.spyOn(toast, 'error');
    handleError(error, context);
    expect(consoleError).toHaveBeenCalledWith(`[Moriv] ${shown}`);
    expect(toastError).toHaveBeenCalledWith(shown);
  });

  it('never throws, even when the notification fails', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(toast, 'error').mockImplementation(() => {
      throw new Error('no toaster');
    });
    expect(() => handleError('x')).not.toThrow();
  });
});

describe('trySafe', () => {
  it('returns the value of an operation that succeeds, null included, without reporting', async () => {
    const toastError = vi.spyOn(toast, 'error');
    await expect(trySafe(async () => 7)).resolves.toBe(7);
    await expect(trySafe(async () => null)).resolves.toBeNull();
    expect(toastError).not.toHaveBeenCalled();
  });

  it('returns null and reports once for an operation that rejects', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const toastError = vi.spyOn(toast, 'error');
    await expect(trySafe(() => Promise.reject('boom'), 'Saving')).resolves.toBeNull();
    expect(toastError).toHaveBeenCalledTimes(1);
    expect(toastError).toHaveBeenCalledWith('Saving: boom');
  });
});
