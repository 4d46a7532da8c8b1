export { StudentProjectsScreen } from './components/StudentProjectsScreen';
