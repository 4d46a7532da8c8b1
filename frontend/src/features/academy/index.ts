export type { AcademySession, AcademySlice } from './store/academySlice';
