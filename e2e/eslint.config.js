// The end-to-end suite's lint rules. Formatting is Prettier's (npm run format:check).
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['artifacts/', 'fixtures/'] },
  js.configs.recommended,
  {
    files: ['**/*.js'],
    // Scripts sent to the page run there, so the page's globals are known too.
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
    rules: {
      'no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrors: 'none' }],
    },
  },
];
