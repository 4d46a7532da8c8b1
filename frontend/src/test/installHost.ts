// Runs before any page module loads, so the bridge sees a desktop host.
import { fakeHost } from './fakeHost';

window.__MORIV_IPC__ = fakeHost;
