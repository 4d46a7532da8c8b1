import { HighlightStyle, syntaxHighlighting } from '@codemirror/language';
import type { Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { tags } from '@lezer/highlight';

const viewTheme = EditorView.theme(
  {
    '&': {
      backgroundColor: '#08080a',
      color: '#ece8e1',
      fontFamily: 'var(--font-code), "Monaspace Neon", monospace',
      fontSize: '12px',
      height: '100%',
    },
    '.cm-content': { caretColor: '#c4a882', fontFamily: 'inherit', padding: '8px 0' },
    '.cm-cursor, .cm-dropCursor': { borderLeft: '2px solid #c4a882' },
    '&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground': {
      backgroundColor: 'rgba(196, 168, 130, 0.15)',
    },
    // Its own rule: a selector list with a pseudo-element is dropped whole where that is unknown.
    '.cm-content ::selection': { backgroundColor: 'rgba(196, 168, 130, 0.15)' },
    '.cm-activeLine': { backgroundColor: 'rgba(255, 255, 255, 0.03)' },
    '.cm-gutters': {
      backgroundColor: '#08080a',
      color: '#18181d',
      border: 'none',
      borderRight: '1px solid rgba(255, 255, 255, 0.03)',
      paddingLeft: '8px',
    },
    '.cm-activeLineGutter': { backgroundColor: 'transparent', color: '#8a8780' },
    '.cm-foldPlaceholder': { backgroundColor: '#18181d', border: '1px solid #5a5854', color: '#8a8780' },
    '.cm-tooltip': { backgroundColor: '#111114', border: '1px solid #5a5854', color: '#ece8e1' },
    '.cm-tooltip-autocomplete > ul > li[aria-selected]': { backgroundColor: '#18181d', color: '#ece8e1' },
    '.cm-selectionMatch': { backgroundColor: 'rgba(196, 168, 130, 0.1)' },
    '.cm-searchMatch': {
      backgroundColor: 'rgba(196, 168, 130, 0.2)',
      outline: '1px solid rgba(196, 168, 130, 0.4)',
    },
    '.cm-searchMatch.cm-searchMatch-selected': { backgroundColor: 'rgba(196, 168, 130, 0.35)' },
    '&.cm-focused .cm-matchingBracket': {
      backgroundColor: 'rgba(196, 168, 130, 0.25)',
      outline: '1px solid rgba(196, 168, 130, 0.5)',
    },
    '.cm-panels': { backgroundColor: '#111114', color: '#ece8e1' },
    '.cm-panels.cm-panels-top': { borderBottom: '1px solid #5a5854' },
    '.cm-panel.cm-search': { padding: '4px 8px' },
    '.cm-panel.cm-search input': {
      backgroundColor: '#08080a',
      color: '#ece8e1',
      border: '1px solid #5a5854',
      borderRadius: '4px',
    },
    '.cm-panel.cm-search button': { color: '#8a8780' },
    '.cm-scroller': { overflow: 'auto', fontFamily: 'inherit' },
  },
  { dark: true },
);

const highlightStyle = HighlightStyle.define([
  { tag: [tags.comment, tags.lineComment, tags.blockComment], color: '#5C6370', fontStyle: 'italic' },
  { tag: [tags.keyword, tags.controlKeyword, tags.operatorKeyword], color: '#8DA1F2' },
  { tag: [tags.typeName, tags.className, tags.namespace], color: '#c4a882' },
  {
    tag: [
      tags.function(tags.variableName),
      tags.function(tags.propertyName),
      tags.function(tags.definition(tags.variableName)),
    ],
    color: '#E5C07B',
  },
  { tag: [tags.variableName, tags.definition(tags.variableName)], color: '#ece8e1' },
  { tag: tags.propertyName, color: '#c4a882' },
  { tag: [tags.string, tags.special(tags.string)], color: '#A8C97F' },
  { tag: [tags.number, tags.bool, tags.null], color: '#C678DD' },
  { tag: tags.regexp, color: '#c4705a' },
  { tag: [tags.operator, tags.bracket], color: '#A1A1A8' },
  { tag: tags.punctuation, color: '#6E6E76' },
  { tag: tags.tagName, color: '#c4705a' },
  { tag: tags.attributeName, color: '#E5C07B' },
  { tag: tags.attributeValue, color: '#A8C97F' },
  { tag: [tags.meta, tags.processingInstruction], color: '#A1A1A8' },
  { tag: tags.heading, color: '#ece8e1', fontWeight: 'bold' },
  { tag: tags.emphasis, fontStyle: 'italic' },
  { tag: tags.strong, fontWeight: 'bold' },
  { tag: tags.link, color: '#c4a882', textDecoration: 'underline' },
  { tag: tags.invalid, color: '#c4705a', textDecoration: 'underline wavy' },
]);

/** The dark view theme and the highlighting style every editor view installs. */
export const morivTheme: Extension[] = [viewTheme, syntaxHighlighting(highlightStyle)];
