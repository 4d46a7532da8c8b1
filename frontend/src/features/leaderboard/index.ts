export { LeaderboardScreen } from './components/LeaderboardScreen';
