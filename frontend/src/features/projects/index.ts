export { ProjectsScreen } from './components/ProjectsScreen';
