export { FeedScreen } from './components/FeedScreen';
