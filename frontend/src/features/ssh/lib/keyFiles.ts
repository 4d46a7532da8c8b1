/** The path as shown: everything up to and including the last "/.ssh/" reads "~/.ssh/". */
export function shortKeyPath(path: string): string {
  const at = path.lastIndexOf('/.ssh/');
  return at < 0 ? path : `~/.ssh/${path.slice(at + '/.ssh/'.length)}`;
}
