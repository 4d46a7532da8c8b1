// An assistant tab whose program is not on the PATH: the tab stays, and says in its emulator why
// (the back end's reason) and where the assistant is installed from, never a dead blank tab.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { call, makeHome, waitForReading } from '../lib/app.js';
import { saveArtifact, storeSettings } from '../lib/page.js';
import { shownScreen } from '../lib/terminal.js';
import { gitProject, withApp } from '../lib/workspace.js';

// Answers the version probe, then is an interactive shell that says what it stands for.
const FAKE_CLAUDE = `#!/bin/sh
if [ "$1" = "--version" ]; then echo "1.0.0 (Claude Code)"; exit 0; fi
echo "stand-in assistant ready"
exec /bin/bash --noprofile --norc -i
`;

const activeRows = async (driver, projectId) =>
  (await call(driver, 'db_list_sessions', { projectId })).ok.map((r) => [r.id, r.label, r.command]);

describe('an assistant that cannot be found', () => {
  test(
    'its restored tab shows the reason and the install page, and comes back once it is installed',
    { timeout: 240000 },
    async () => {
      const home = makeHome();
      const dir = gitProject(home.root, 'missing', { 'README.md': 'hello\n' });
      let projectId = null;
      try {
        // A project whose saved tab runs Claude Code, which this machine does not have.
        await withApp(home, async ({ driver }) => {
          const project = await call(driver, 'db_get_or_create_project', { name: 'missing', path: dir });
          assert.ok(project.ok, JSON.stringify(project));
          projectId = project.ok.id;
          const saved = await call(driver, 'db_save_session', {
            session: {
              id: 'sess-claude',
              project_id: project.ok.id,
              label: 'Claude Code',
              command: 'claude',
              cwd: dir,
              sort_order: 0,
            },
          });
          assert.ok(!saved.err, saved.err);
          await storeSettings(driver, [['lastProjectPath', dir]]);
        });
        await withApp(home, async ({ driver }) => {
          const view = await waitForReading(
            () => shownScreen(driver),
            (v) => v.rows.join('').includes('https://docs.anthropic.com/en/docs/claude-code/setup'),
            'the failed tab and its install page',
          );
          assert.deepEqual(view.tabs, ['Claude Code']);
          // Long lines wrap at the emulator's width: read them joined.
          const text = view.rows.join('');
          assert.equal(view.rows[0], 'Failed to create terminal');
          assert.match(text, /claude/, 'the reason names the program');
          assert.ok(
            text.includes('Install Claude Code: https://docs.anthropic.com/en/docs/claude-code/setup'),
            JSON.stringify(view.rows),
          );
          // The plain-text copy of the tab that readers of the page get says the same.
          await waitForReading(
            () => shownScreen(driver),
            (v) => v.output.includes('Install Claude Code: https://docs.anthropic.com/en/docs/claude-code/setup'),
            "the tab's text copy",
          );
          saveArtifact('terminal-start-failure.png', await driver.takeScreenshot(), 'base64');
          // The failed tab is still saved, so the next start tries it again.
          assert.deepEqual(await activeRows(driver, projectId), [['sess-claude', 'Claude Code', 'claude']]);
        });
        // The assistant installed again: its tab comes back, running, once.
        const bin = path.join(home.root, 'bin');
        fs.mkdirSync(bin);
        fs.writeFileSync(path.join(bin, 'claude'), FAKE_CLAUDE, { mode: 0o755 });
        home.env.PATH = `${bin}:${process.env.PATH}`;
        await withApp(home, async ({ driver }) => {
          const view = await waitForReading(
            () => shownScreen(driver),
            (v) => v.rows.join('').includes('stand-in assistant ready'),
            'the assistant running in its restored tab',
          );
          assert.deepEqual(view.tabs, ['Claude Code']);
          const rows = await activeRows(driver, projectId);
          assert.deepEqual(
            rows.map(([, label, command]) => [label, command]),
            [['Claude Code', 'claude']],
          );
        });
      } finally {
        home.cleanup();
      }
    },
  );
});
