import { describe, expect, it } from 'vitest';
import { en } from './en';
import ru from './ru';
import { detectLocale, getLocale, localeFromOsLanguage, setLocale, t, tPlural } from './index';

describe('locale tables', () => {
  it('hold exactly the same keys, each with a non-empty text', () => {
    expect(Object.keys(ru).sort()).toEqual(Object.keys(en).sort());
    for (const [key, text] of [...Object.entries(en), ...Object.entries(ru)]) {
      expect(text, key).not.toBe('');
    }
  });

  it.each([
    ['criticalError', 'Moriv — critical error', 'Moriv — критическая ошибка'],
    ['mentorTitle', 'Moriv Mentor', 'Морив Ментор'],
    ['goToLinePlaceholder', 'Go to Line (1 – {max})', 'Перейти к строке (1 – {max})'],
    ['npmRunDev', 'npm run dev', 'npm run dev'],
    ['signInEmail', 'Email', 'Email'],
    ['gitStageAll', 'Stage All', 'Подготовить все'],
    ['gitUnstageAll', 'Unstage All', 'Отменить подготовку всех'],
    ['signInLessons', 'Sign in to start learning', 'Войдите, чтобы начать обучение'],
    ['signInProjects', 'Sign in to see your projects', 'Войдите, чтобы увидеть свои проекты'],
    ['signInProgress', 'Sign in to track your progress', 'Войдите, чтобы отслеживать прогресс'],
    ['signInFeed', 'Sign in to view the community feed', 'Войдите, чтобы читать ленту сообщества'],
    ['signInLeaderboard', 'Sign in to see the leaderboard', 'Войдите, чтобы увидеть рейтинг'],
  ] as const)('%s reads as required in both locales', (key, english, russian) => {
    expect(en[key]).toBe(english);
    expect(ru[key]).toBe(russian);
  });
});

describe('t and setLocale', () => {
  it('looks texts up in the active table and never falls back to English', async () => {
    expect(t('nothingFound')).toBe('Nothing found.');
    await setLocale('ru');
    expect(getLocale()).toBe('ru');
    expect(t('nothingFound')).toBe('Ничего не найдено.');
    expect(t('noSuchKey')).toBe('noSuchKey');
    await setLocale('en');
    expect(t('nothingFound')).toBe('Nothing found.');
  });

  it('refuses an unknown locale and keeps the active one', async () => {
    await setLocale('ru');
    await expect(setLocale('de')).rejects.toThrow('Unknown locale: de');
    expect(getLocale()).toBe('ru');
    expect(t('close')).toBe('Закрыть');
  });
});

describe('detectLocale', () => {
  it.each([
    ['ru-RU', 'ru'],
    ['ru', 'ru'],
    ['uk-UA', 'en'],
    ['RU-ru', 'en'],
    ['en-US', 'en'],
    ['', 'en'],
  ])('page language %j gives %s', (tag, locale) => {
    expect(detectLocale(tag)).toBe(locale);
  });

  it.each([
    ['ru-RU', 'ru'],
    ['de-DE', 'en'],
    ['en', 'en'],
  ])('system language %s maps to %s', (name, locale) => {
    expect(localeFromOsLanguage(name)).toBe(locale);
  });
});

describe('tPlural', () => {
  it.each([
    [0, 'folders', 'папок'],
    [1, 'folders', 'папка'],
    [2, 'folders', 'папки'],
    [4, 'folders', 'папки'],
    [5, 'folders', 'папок'],
    [11, 'folders', 'папок'],
    [12, 'folders', 'папок'],
    [21, 'folders', 'папка'],
    [22, 'folders', 'папки'],
    [111, 'folders', 'папок'],
  ])('%i takes %j in English (its texts keep the plural) and %j in Russian', async (count, english, russian) => {
    await setLocale('en');
    expect(tPlural(count, 'foldersCount')).toBe(english);
    await setLocale('ru');
    expect(tPlural(count, 'foldersCount')).toBe(russian);
    await setLocale('en');
  });

  it('gives every counted noun its three Russian forms', async () => {
    await setLocale('ru');
    expect([1, 3, 7].map((n) => `${n} ${tPlural(n, 'filesCount')}`)).toEqual(['1 файл', '3 файла', '7 файлов']);
    expect([1, 3, 7].map((n) => `${n} ${tPlural(n, 'logs')}`)).toEqual(['1 запись', '3 записи', '7 записей']);
    expect([1, 3, 7].map((n) => `${n} ${tPlural(n, 'requests')}`)).toEqual(['1 запрос', '3 запроса', '7 запросов']);
    await setLocale('en');
    expect([1, 3].map((n) => `${n} ${tPlural(n, 'requests')}`)).toEqual(['1 requests', '3 requests']);
  });
});
