export { createAcademySlice, type AcademySlice } from './store/academySlice';
