export { createAcademySlice, type AcademySession, type AcademySlice } from './store/academySlice';
