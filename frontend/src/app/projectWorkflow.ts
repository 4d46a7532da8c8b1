// Opening a folder as the project belongs to the workspace shell, which is not
// part of this build yet: the start-up sequence reaches this point with the last
// project's path and stops here.
export function openProject(path: string): void {
  console.info('[openProject] workspace not available yet:', path);
}
