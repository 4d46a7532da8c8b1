export { ProgressDashboard } from './components/ProgressDashboard';
export { useProgressData } from './useProgressData';
export { LEVELS, getLevelFromXP, getStreakEmoji, formatNumber, initialOf, russianDays } from './types';
