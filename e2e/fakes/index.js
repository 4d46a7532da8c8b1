// Loopback fakes of the two hosted services the learning screens talk to.
export { startHostedService, FAKE_ANON_KEY } from './hostedService.js';
export { startMakerApi, SSE_SCENARIOS, operationOf, textStream } from './makerApi.js';
export { FAKES_BUILD } from './buildConfig.js';
export { startFeedbackService } from './feedback.js';
