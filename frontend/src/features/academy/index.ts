export type { AcademySession, AcademySlice } from './store/academySlice';
export { AuthScreen, LearningScreen } from './components/LearningScreen';
