// The fixed ports and key the test build of the app (moriv-fakes) was built with; the build reads
// the same file.
import config from './build.json' with { type: 'json' };

export const FAKES_BUILD = Object.freeze({
  hostedServicePort: config.hostedServicePort,
  makerApiPort: config.makerApiPort,
  anonKey: config.anonKey,
  feedbackPort: config.feedbackPort,
  /** The addresses as the page of that build has them. */
  hostedServiceUrl: `http://localhost:${config.hostedServicePort}`,
  makerApiOrigin: `http://localhost:${config.makerApiPort}`,
  feedbackUrl: `http://localhost:${config.feedbackPort}`,
});
