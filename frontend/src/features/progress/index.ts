export { ProgressDashboard } from './components/ProgressDashboard';
export { useProgressData } from './useProgressData';
export { LEVELS, getLevelFromXP, getStreakEmoji } from './types';
