// Page localisation: English is built in, Russian is fetched once, the first
// time it is chosen. `t` never falls back to English: a key missing from the
// active table shows as the key itself.
import { en, type TranslationKey, type TranslationTable } from './en';

export type Locale = 'en' | 'ru';
export type { TranslationKey, TranslationTable };

type Loader = () => Promise<TranslationTable>;

function once(load: () => Promise<{ default: TranslationTable }>): Loader {
  let pending: Promise<TranslationTable> | null = null;
  return () => {
    if (!pending) {
      pending = load().then(
        (mod) => mod.default,
        (err) => {
          // A failed fetch may succeed later; do not keep the failure.
          pending = null;
          throw err;
        },
      );
    }
    return pending;
  };
}

const loaders: Partial<Record<string, Loader>> = {
  ru: once(() => import('./ru')),
};

let activeTable: Partial<Record<string, string>> = en;
let activeLocale: Locale = 'en';

export function t(key: TranslationKey | (string & {})): string {
  return activeTable[key] ?? key;
}

/** Nouns shown after a count: `<key>` is the many form, `<key>One` and `<key>Few` the others. */
export type CountKey = {
  [K in TranslationKey]: `${K}One` extends TranslationKey ? (`${K}Few` extends TranslationKey ? K : never) : never;
}[TranslationKey];

const pluralRules = new Map<Locale, Intl.PluralRules>();

/**
 * The noun `key` in the form the active locale puts after `count`: "1 папка",
 * "2 папки", "5 папок", "21 папка". Fractions take the few form, as Russian does.
 */
export function tPlural(count: number, key: CountKey): string {
  let rules = pluralRules.get(activeLocale);
  if (!rules) {
    rules = new Intl.PluralRules(activeLocale);
    pluralRules.set(activeLocale, rules);
  }
  const category = rules.select(count);
  if (category === 'one') return t(`${key}One`);
  if (category === 'many') return t(key);
  return t(`${key}Few`);
}

export function getLocale(): Locale {
  return activeLocale;
}

export async function setLocale(locale: string): Promise<void> {
  if (locale === 'en') {
    activeTable = en;
    activeLocale = 'en';
    return;
  }
  const loader = loaders[locale];
  if (!loader) throw new Error(`Unknown locale: ${locale}`);
  const table = await loader();
  activeTable = table;
  activeLocale = locale as Locale;
}

/** "ru" when the page language tag starts with exactly "ru", otherwise "en". */
export function detectLocale(language: string | undefined = globalThis.navigator?.language): Locale {
  return (language ?? '').slice(0, 2) === 'ru' ? 'ru' : 'en';
}

/** Maps an operating-system language name to a supported locale. */
export function localeFromOsLanguage(language: string): Locale {
  return language.slice(0, 2) === 'ru' ? 'ru' : 'en';
}
