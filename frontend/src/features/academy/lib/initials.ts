/**
 * The avatar's stand-in letters: the first letter of each word of the full name, at most two, in
 * capitals; else the e-mail address's first letter; else "?".
 */
export function initialsOf(fullName: string | null | undefined, email: string | null | undefined): string {
  const words = (fullName ?? '').split(' ').filter((w) => w !== '');
  if (words.length > 0)
    return words
      .slice(0, 2)
      .map((w) => [...w][0])
      .join('')
      .toUpperCase();
  const first = [...(email ?? '')][0];
  return first ? first.toUpperCase() : '?';
}
