import type { StateCreator } from 'zustand';

/**
 * A slice creator: receives the store's set, get and the store itself. Its set
 * and get see the slice's own fields plus `Shared`, the other slices' fields it
 * touches, so a slice never names the whole store that is built from it.
 */
export type SliceCreator<T, Shared = object> = StateCreator<T & Shared, [], [], T>;
