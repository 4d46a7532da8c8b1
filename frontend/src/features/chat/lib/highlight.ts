// Colouring of code blocks with the editor's grammars, each loaded on first use.
import type { LanguageSupport } from '@codemirror/language';
import { highlightCode, tagHighlighter, tags } from '@lezer/highlight';

type Loader = () => Promise<LanguageSupport>;

const js =
  (o: { jsx?: boolean; typescript?: boolean }): Loader =>
  async () =>
    (await import('@codemirror/lang-javascript')).javascript(o);
const loaders: Record<string, Loader> = {
  js: js({}),
  javascript: js({}),
  jsx: js({ jsx: true }),
  ts: js({ typescript: true }),
  typescript: js({ typescript: true }),
  tsx: js({ jsx: true, typescript: true }),
  python: async () => (await import('@codemirror/lang-python')).python(),
  py: async () => (await import('@codemirror/lang-python')).python(),
  cpp: async () => (await import('@codemirror/lang-cpp')).cpp(),
  'c++': async () => (await import('@codemirror/lang-cpp')).cpp(),
  c: async () => (await import('@codemirror/lang-cpp')).cpp(),
  rust: async () => (await import('@codemirror/lang-rust')).rust(),
  rs: async () => (await import('@codemirror/lang-rust')).rust(),
  go: async () => (await import('@codemirror/lang-go')).go(),
  java: async () => (await import('@codemirror/lang-java')).java(),
  json: async () => (await import('@codemirror/lang-json')).json(),
  css: async () => (await import('@codemirror/lang-css')).css(),
  html: async () => (await import('@codemirror/lang-html')).html(),
  xml: async () => (await import('@codemirror/lang-xml')).xml(),
  php: async () => (await import('@codemirror/lang-php')).php(),
  sql: async () => (await import('@codemirror/lang-sql')).sql(),
};

const highlighter = tagHighlighter([
  { tag: [tags.keyword, tags.controlKeyword, tags.moduleKeyword, tags.operatorKeyword], class: 'text-[#c678dd]' },
  { tag: [tags.string, tags.special(tags.string), tags.regexp], class: 'text-[#8fc9a8]' },
  { tag: [tags.number, tags.bool, tags.null, tags.atom], class: 'text-[#d4944a]' },
  { tag: [tags.comment, tags.lineComment, tags.blockComment], class: 'text-[#5a5854] italic' },
  { tag: [tags.function(tags.variableName), tags.function(tags.propertyName)], class: 'text-[#8da1f2]' },
  { tag: [tags.typeName, tags.className, tags.tagName], class: 'text-[#d9bf7e]' },
  { tag: [tags.propertyName, tags.attributeName], class: 'text-[#dac4a0]' },
]);

export interface Span {
  text: string;
  cls: string;
}

export function knowsLanguage(lang: string): boolean {
  return Object.hasOwn(loaders, lang);
}

const supports = new Map<string, Promise<LanguageSupport | null>>();

/** Lines of coloured spans, or null for a language the highlighter does not know. */
export async function highlight(code: string, lang: string): Promise<Span[][] | null> {
  if (!knowsLanguage(lang)) return null;
  let support = supports.get(lang);
  if (!support) {
    support = loaders[lang]().catch(() => null);
    supports.set(lang, support);
  }
  const s = await support;
  if (!s) return null;
  const lines: Span[][] = [[]];
  highlightCode(
    code,
    s.language.parser.parse(code),
    highlighter,
    (text, cls) => lines[lines.length - 1].push({ text, cls }),
    () => lines.push([]),
  );
  return lines;
}
