// Grammars by file extension, each fetched as its own chunk the first time a file of that
// kind is shown, so none of them is in the page's first load. This list imports nothing, not even
// the editor's types: the page's entry starts a grammar's fetch before the file is read.

/** A grammar's language support, a CodeMirror extension where the editor uses it. */
export type LanguageSupport = object;

type Loader = () => Promise<LanguageSupport>;

const javascript =
  (options: { jsx?: boolean; typescript?: boolean }): Loader =>
  async () =>
    (await import('@codemirror/lang-javascript')).javascript(options);
const html: Loader = async () => (await import('@codemirror/lang-html')).html();
const css: Loader = async () => (await import('@codemirror/lang-css')).css();
const json: Loader = async () => (await import('@codemirror/lang-json')).json();
const markdown: Loader = async () => (await import('@codemirror/lang-markdown')).markdown();
const rust: Loader = async () => (await import('@codemirror/lang-rust')).rust();
const go: Loader = async () => (await import('@codemirror/lang-go')).go();
const cpp: Loader = async () => (await import('@codemirror/lang-cpp')).cpp();
const java: Loader = async () => (await import('@codemirror/lang-java')).java();
const python: Loader = async () => (await import('@codemirror/lang-python')).python();
const php: Loader = async () => (await import('@codemirror/lang-php')).php();
const sql: Loader = async () => (await import('@codemirror/lang-sql')).sql();
const xml: Loader = async () => (await import('@codemirror/lang-xml')).xml();

/** Lower-case extension → grammar. TOML and YAML get the JSON grammar. */
export const LANGUAGE_LOADERS: Readonly<Record<string, Loader>> = {
  js: javascript({}),
  mjs: javascript({}),
  cjs: javascript({}),
  jsx: javascript({ jsx: true }),
  ts: javascript({ typescript: true }),
  tsx: javascript({ jsx: true, typescript: true }),
  html,
  htm: html,
  css,
  scss: css,
  json,
  jsonc: json,
  toml: json,
  yaml: json,
  yml: json,
  md: markdown,
  mdx: markdown,
  rs: rust,
  go,
  cpp,
  c: cpp,
  h: cpp,
  hpp: cpp,
  java,
  py: python,
  php,
  sql,
  xml,
  svg: xml,
};

const cache = new Map<string, LanguageSupport>();
const loading = new Map<string, Promise<LanguageSupport | null>>();

/** The language support for an extension, or null when it has none or its grammar failed to load. */
export function loadLanguage(extension: string): Promise<LanguageSupport | null> {
  const key = extension.toLowerCase();
  const cached = cache.get(key);
  if (cached) return Promise.resolve(cached);
  const inFlight = loading.get(key);
  if (inFlight) return inFlight;
  const loader = Object.hasOwn(LANGUAGE_LOADERS, key) ? LANGUAGE_LOADERS[key] : undefined;
  if (!loader) return Promise.resolve(null);
  const load = loader().then(
    (support) => {
      cache.set(key, support);
      return support;
    },
    (err: unknown) => {
      // Nothing is cached, so the next view of this kind tries again.
      console.warn(`[Moriv] Failed to load language for .${key}:`, err);
      return null;
    },
  );
  loading.set(key, load);
  void load.then(() => loading.delete(key));
  return load;
}

const ahead = new Map<string, Promise<unknown>>();

/** Loads the grammar of a file that is about to be shown (being read); its view waits for it. */
export function loadLanguageAhead(extension: string): void {
  const key = extension.toLowerCase();
  if (cache.has(key) || ahead.has(key)) return;
  const load = loadLanguage(key);
  ahead.set(key, load);
  void load.then(() => ahead.delete(key));
}

/** The load asked for ahead of showing a file of the extension, while it is under way. */
export function languageAhead(extension: string): Promise<unknown> | undefined {
  return ahead.get(extension.toLowerCase());
}

/** The language support for an extension if its grammar has loaded already. */
export function loadedLanguage(extension: string): LanguageSupport | undefined {
  return cache.get(extension.toLowerCase());
}

/** Forgets every loaded grammar (tests). */
export function clearLanguageCache(): void {
  cache.clear();
}
