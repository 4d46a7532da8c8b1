export { ProgressDashboard } from './components/ProgressDashboard';
export { CenteredSign, LoadFailed, Spinner } from './components/ScreenStates';
export { useProgressData } from './useProgressData';
export { LEVELS, getLevelFromXP, getStreakEmoji, formatNumber, initialOf, russianDays } from './types';
