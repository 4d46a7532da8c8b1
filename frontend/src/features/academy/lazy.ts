// The learning screens and the sign-in, loaded on first use; a build without the hosted service never loads them.
export { LearningScreen } from './components/LearningScreen';
export { AuthScreen } from './components/AuthScreen';
