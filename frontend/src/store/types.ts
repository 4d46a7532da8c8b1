import type { StateCreator } from 'zustand';
import type { AppStore } from './index';

/** A slice creator: receives the store's set, get and the store itself. */
export type SliceCreator<T> = StateCreator<AppStore, [], [], T>;
