// The fixed ports and key the test build of the app (moriv-fakes) was built with; the build reads
// the same file.
import { readFileSync } from 'node:fs';

const config = JSON.parse(readFileSync(new URL('./build.json', import.meta.url), 'utf8'));

export const FAKES_BUILD = Object.freeze({
  hostedServicePort: config.hostedServicePort,
  makerApiPort: config.makerApiPort,
  anonKey: config.anonKey,
  /** The addresses as the page of that build has them. */
  hostedServiceUrl: `http://localhost:${config.hostedServicePort}`,
  makerApiOrigin: `http://localhost:${config.makerApiPort}`,
});
