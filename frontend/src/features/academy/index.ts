export type { AcademySession, AcademySlice, AcademyUser } from './store/academySlice';
export { ModeSwitcher, MODES } from './components/ModeSwitcher';
export { ProfileButton } from './components/ProfileButton';
export { initialsOf } from './lib/initials';
export { registerAuthLinkListener, useAuthLinks } from './lib/authLinks';
