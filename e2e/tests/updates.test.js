// Updates and the deep link in the real app: a link of the program's scheme as the sole argument
// reaches the page once (with a second argument, never), and "Check for Updates..." from the menu
// asks a loopback HTTPS update server (its CA made here) and opens the dialog with the offer.
// "Update now" in a copy of the app's test build (which trusts a key made here) puts the signed
// download in place of that copy and starts it with the same arguments; a download signed by
// another key leaves the copy as it was.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import { describe, test } from 'node:test';
import { binary, call, freePort, launch, launchAgain, makeHome, waitFor } from '../lib/app.js';
import { saveArtifact, waitForMainShown, waitForSplashGone, waitForStill } from '../lib/page.js';
import { focusAppWindow, openAppMenu, windowGeometry, xdotool } from '../lib/workspace.js';

// "Check for Updates..." from the window's first menu, with the real pointer and keys.
async function checkForUpdatesFromMenu() {
  await openAppMenu(windowGeometry(focusAppWindow()));
  for (const key of ['Down', 'Down', 'Down', 'Return']) xdotool('key', key);
}

const dialogText = (driver) =>
  driver.executeScript(`
  const d = document.querySelector('[data-testid="update-dialog"]');
  return d ? d.textContent : null;`);

// The deep-link events the page has heard since it subscribed.
async function listenForLinks(driver) {
  await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    window.__links = [];
    window.__MORIV_IPC__.listen('deep-link://new-url', (p) => window.__links.push(p)).then(() => done(true));`);
}
const links = (driver) => driver.executeScript('return window.__links');

describe('the deep link', () => {
  test('a sole moriv link reaches the page once', { timeout: 90000 }, async () => {
    const home = makeHome();
    const app = await launch(home, {}, ['moriv://x']);
    try {
      await waitForMainShown(app.driver);
      await listenForLinks(app.driver);
      await waitFor(async () => (await links(app.driver)).length > 0, 10000, 'the deep-link event');
      // A second subscription gets no second copy.
      await app.driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        window.__MORIV_IPC__.listen('deep-link://new-url', (p) => window.__links.push(p)).then(() => done(true));`);
      // A later start's link, heard by both subscriptions, comes after any copy the second one
      // would have brought.
      assert.equal((await launchAgain(home, 'moriv://y')).code, 0);
      await waitFor(async () => (await links(app.driver)).length > 2, 10000, "the later start's link");
      assert.deepEqual(await links(app.driver), [['moriv://x'], ['moriv://y'], ['moriv://y']]);
    } catch (e) {
      e.message += `\n--- app log ---\n${app.log().slice(-4000)}`;
      throw e;
    } finally {
      await app.quit();
      home.cleanup();
    }
  });

  test('with a second argument nothing is sent', { timeout: 90000 }, async () => {
    const home = makeHome();
    const app = await launch(home, {}, ['moriv://x', 'second']);
    try {
      await waitForMainShown(app.driver);
      await listenForLinks(app.driver);
      // A later start's link comes after the start link would have.
      assert.equal((await launchAgain(home, 'moriv://y')).code, 0);
      await waitFor(async () => (await links(app.driver)).length > 0, 10000, "the later start's link");
      assert.deepEqual(await links(app.driver), [['moriv://y']]);
    } finally {
      await app.quit();
      home.cleanup();
    }
  });
});

// A CA and a certificate for 127.0.0.1 signed by it.
function makeCerts(dir) {
  const run = (...args) => execFileSync('openssl', args, { stdio: 'ignore', timeout: 30000 });
  const f = (n) => path.join(dir, n);
  fs.writeFileSync(f('ext.cnf'), 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n');
  run(
    'req',
    '-x509',
    '-newkey',
    'ec',
    '-pkeyopt',
    'ec_paramgen_curve:prime256v1',
    '-nodes',
    '-days',
    '2',
    '-subj',
    '/CN=Moriv e2e CA',
    '-addext',
    'basicConstraints=critical,CA:TRUE',
    '-addext',
    'keyUsage=critical,keyCertSign',
    '-keyout',
    f('ca.key'),
    '-out',
    f('ca.pem'),
  );
  run(
    'req',
    '-newkey',
    'ec',
    '-pkeyopt',
    'ec_paramgen_curve:prime256v1',
    '-nodes',
    '-subj',
    '/CN=updates',
    '-keyout',
    f('server.key'),
    '-out',
    f('server.csr'),
  );
  run(
    'x509',
    '-req',
    '-in',
    f('server.csr'),
    '-CA',
    f('ca.pem'),
    '-CAkey',
    f('ca.key'),
    '-CAcreateserial',
    '-days',
    '2',
    '-extfile',
    f('ext.cnf'),
    '-out',
    f('server.pem'),
  );
  return { ca: f('ca.pem'), cert: fs.readFileSync(f('server.pem')), key: fs.readFileSync(f('server.key')) };
}

describe('checking for updates from the menu', () => {
  test('opens the dialog with the version the server offers', { timeout: 120000 }, async () => {
    const home = makeHome();
    const certs = makeCerts(home.root);
    const seen = [];
    const server = https.createServer({ cert: certs.cert, key: certs.key }, (req, res) => {
      seen.push({ url: req.url, accept: req.headers.accept });
      if (!req.url.startsWith('/api/workspace/update?')) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, { 'Content-Type': 'application/json' }).end(
        JSON.stringify({
          version: '0.6.0',
          notes: 'A faster terminal\nand a new lesson',
          pub_date: '2026-12-01T10:00:00Z',
          platforms: { 'linux-x86_64': { url: 'https://127.0.0.1:1/moriv.AppImage', signature: 'c2ln' } },
        }),
      );
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    const endpoint = `https://127.0.0.1:${server.address().port}/api/workspace/update?target={{target}}&current_version={{current_version}}`;
    const app = await launch(home, { MORIV_UPDATE_ENDPOINT: endpoint, MORIV_UPDATE_CA_FILE: certs.ca });
    try {
      const { driver } = app;
      await waitForMainShown(driver);
      await waitForSplashGone(driver);
      // The start-up check has found it: the badge shows the offer.
      await waitFor(
        () => driver.executeScript(`return document.querySelector('[data-testid="update-badge"]')?.textContent`),
        20000,
        'the update badge',
      );
      assert.deepEqual(seen[0], {
        url: '/api/workspace/update?target=linux&current_version=0.5.7',
        accept: 'application/json',
      });

      await checkForUpdatesFromMenu();
      const dialog = await waitFor(() => dialogText(driver), 10000, 'the update dialog');
      assert.match(dialog, /Update Available/);
      assert.match(dialog, /Moriv v0\.6\.0/);
      assert.match(dialog, /Current: v0\.5\.7/);
      assert.match(dialog, /A faster terminal/);
      // The menu's check went out too.
      await waitFor(() => seen.length >= 2, 10000, 'the menu check');
      await waitForStill(driver);
      saveArtifact('update-dialog.png', await driver.takeScreenshot(), 'base64');
    } catch (e) {
      e.message += `\n--- app log ---\n${app.log().slice(-4000)}`;
      throw e;
    } finally {
      await app.quit();
      server.close();
      server.closeAllConnections?.();
      home.cleanup();
    }
  });
});

describe('a failed update check', () => {
  // What the update server answers (none: nothing listens at the address), and the reason shown.
  const cases = [
    {
      name: 'a manifest nested 60,000 deep',
      file: 'update-check-nested.png',
      body: `{"version": "0.6.0", "url": "https://127.0.0.1:1/m", "signature": "c2ln", "extra": ${'['.repeat(60000)}${']'.repeat(60000)}}`,
      reason: 'failed to deserialize update response: the manifest is nested more than 32 levels deep',
    },
    {
      name: 'a 10 MB manifest',
      file: 'update-check-large.png',
      body: `{"version": "0.6.0", "notes": "${'n'.repeat(10 << 20)}"}`,
      reason: 'update check failed: the answer is larger than the 1048576 bytes allowed',
    },
    { name: 'no network', file: 'update-check-offline.png', body: null, reason: /^update check failed: .+/ },
  ];
  for (const c of cases) {
    test(`${c.name}: "Check for Updates..." says the check failed and why`, { timeout: 120000 }, async () => {
      const home = makeHome();
      const certs = makeCerts(home.root);
      let served = 0;
      const server = https.createServer({ cert: certs.cert, key: certs.key }, (req, res) => {
        served += 1;
        res.writeHead(200, { 'Content-Type': 'application/json' }).end(c.body);
      });
      let port;
      if (c.body !== null) {
        await new Promise((r) => server.listen(0, '127.0.0.1', r));
        port = server.address().port;
      } else {
        port = await freePort();
      }
      const endpoint = `https://127.0.0.1:${port}/api/workspace/update?target={{target}}&current_version={{current_version}}`;
      const app = await launch(home, { MORIV_UPDATE_ENDPOINT: endpoint, MORIV_UPDATE_CA_FILE: certs.ca });
      try {
        const { driver } = app;
        await waitForMainShown(driver);
        await waitForSplashGone(driver);
        if (c.body !== null) await waitFor(() => served >= 1, 20000, 'the start-up check');
        await checkForUpdatesFromMenu();
        const title = await waitFor(
          () =>
            driver.executeScript(`
          const t = document.querySelector('[data-testid="update-dialog"] [data-slot="dialog-title"]');
          return t && t.textContent !== 'Checking for updates…' ? t.textContent : null;`),
          30000,
          'the check to end',
        );
        assert.equal(title, "Couldn't check for updates");
        if (c.body !== null) assert.ok(served >= 2, 'the menu asked the server again');
        const reason = await driver.executeScript(
          `return document.querySelector('[data-testid="update-check-error"]')?.textContent ?? null`,
        );
        if (typeof c.reason === 'string') assert.equal(reason, c.reason);
        else assert.match(reason, c.reason);
        assert.doesNotMatch(await dialogText(driver), /You're up to date/);
        // The program lived through the answer and still serves the page.
        assert.equal(await driver.executeScript('return typeof window.__MORIV_IPC__'), 'object');
        saveArtifact(c.file, await driver.takeScreenshot(), 'base64');
      } catch (e) {
        e.message += `\n--- app log ---\n${app.log().slice(-4000)}`;
        throw e;
      } finally {
        await app.quit();
        server.close();
        server.closeAllConnections?.();
        home.cleanup();
      }
    });
  }
});

// A minisign key: its id, the key pair and the public-key file in base64, as the app's key setting carries it.
function makeMinisignKey(keyId = crypto.randomBytes(8)) {
  const { publicKey, privateKey } = crypto.generateKeyPairSync('ed25519');
  const raw = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url');
  const file =
    `untrusted comment: minisign public key ${keyId.toString('hex').toUpperCase()}\n` +
    `${Buffer.concat([Buffer.from('Ed'), keyId, raw]).toString('base64')}\n`;
  return { keyId, privateKey, setting: Buffer.from(file).toString('base64') };
}

// The prehashed ("ED") signature file of `data` with its trusted comment, in base64 as a manifest carries it.
function minisignSign(key, data) {
  const digest = crypto.createHash('blake2b512').update(data).digest();
  const sig = crypto.sign(null, digest, key.privateKey);
  const comment = `timestamp:${Math.floor(Date.now() / 1000)}\tfile:moriv`;
  const global = crypto.sign(null, Buffer.concat([sig, Buffer.from(comment)]), key.privateKey);
  const file =
    'untrusted comment: signature from minisign secret key\n' +
    `${Buffer.concat([Buffer.from('ED'), key.keyId, sig]).toString('base64')}\n` +
    `trusted comment: ${comment}\n${global.toString('base64')}\n`;
  return Buffer.from(file).toString('base64');
}

const sha256 = (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');

// The test build of the app sits beside the app's build folder.
const testBuild =
  process.env.MORIV_UPDATE_TEST_BINARY ?? path.resolve(path.dirname(binary), '../tests/moriv-update-test');

describe('installing an update', () => {
  // A copy of the test build in a folder of its own, a server offering 0.6.0 whose download is
  // `program` signed by `signer`, and the app started from the copy.
  async function setUp(signer) {
    assert.ok(
      fs.existsSync(testBuild),
      `the app's test build is missing: ${testBuild} (build the moriv-update-test target)`,
    );
    const home = makeHome();
    const certs = makeCerts(home.root);
    const key = makeMinisignKey();
    const appDir = path.join(home.root, 'app');
    fs.mkdirSync(appDir);
    const installed = path.join(appDir, 'moriv');
    fs.copyFileSync(testBuild, installed);
    fs.chmodSync(installed, 0o750);
    const marker = path.join(home.root, 'relaunched.txt');
    // The new version: records the arguments it was started with.
    const program = Buffer.from('#!/bin/sh\nprintf \'%s\\n\' "$@" > "$MORIV_E2E_RELAUNCH_MARKER"\n');
    const signature = minisignSign(signer === 'other' ? makeMinisignKey(key.keyId) : key, program);
    const seen = [];
    const server = https.createServer({ cert: certs.cert, key: certs.key }, (req, res) => {
      seen.push(req.url);
      const { port } = server.address();
      if (req.url.startsWith('/api/workspace/update?')) {
        const entry = { url: `https://127.0.0.1:${port}/download/moriv`, signature };
        res.writeHead(200, { 'Content-Type': 'application/json' }).end(
          JSON.stringify({
            version: '0.6.0',
            notes: 'Signed',
            pub_date: '2026-12-01T10:00:00Z',
            platforms: { 'linux-x86_64': entry, 'linux-aarch64': entry },
          }),
        );
      } else if (req.url === '/download/moriv') {
        res
          .writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': program.length })
          .end(program);
      } else {
        res.writeHead(404).end();
      }
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    const endpoint = `https://127.0.0.1:${server.address().port}/api/workspace/update?target={{target}}&current_version={{current_version}}`;
    const before = sha256(installed);
    const app = await launch(
      home,
      {
        MORIV_UPDATE_ENDPOINT: endpoint,
        MORIV_UPDATE_CA_FILE: certs.ca,
        MORIV_TEST_UPDATE_PUBKEY: key.setting,
        MORIV_E2E_RELAUNCH_MARKER: marker,
      },
      [],
      { binary: installed },
    );
    return {
      app,
      home,
      appDir,
      installed,
      marker,
      program,
      before,
      seen,
      async tearDown() {
        await app.quit();
        server.close();
        server.closeAllConnections?.();
        home.cleanup();
      },
    };
  }

  // Opens the dialog from the badge the start-up check shows and presses "Update now".
  async function pressUpdateNow(driver) {
    await waitForMainShown(driver);
    await waitForSplashGone(driver);
    const badge = await waitFor(
      () => driver.executeScript(`return document.querySelector('[data-testid="update-badge"]')`),
      20000,
      'the update badge',
    );
    // Clicked in the page: the update notice may lie over the title bar for a while.
    await driver.executeScript('arguments[0].click()', badge);
    const button = await waitFor(
      () =>
        driver.executeScript(`
      return [...document.querySelectorAll('[data-testid="update-dialog"] button')]
        .find((b) => b.textContent.trim() === 'Update now') ?? null;`),
      10000,
      'the "Update now" button',
    );
    await driver.executeScript('arguments[0].click()', button);
  }

  test(
    'replaces the running program with the signed download and starts it with the same arguments',
    { timeout: 120000 },
    async () => {
      const t = await setUp('trusted');
      try {
        await pressUpdateNow(t.app.driver);
        await waitFor(
          () => fs.existsSync(t.marker) && fs.readFileSync(t.marker, 'utf8').endsWith('\n'),
          30000,
          'the new program to start',
        );
        assert.deepEqual(fs.readFileSync(t.marker, 'utf8').split('\n').slice(0, -1), ['--automation']);
        assert.deepEqual(fs.readFileSync(t.installed), t.program);
        assert.equal(fs.statSync(t.installed).mode & 0o7777, 0o750);
        // Renamed into place: nothing else left beside it.
        assert.deepEqual(fs.readdirSync(t.appDir), ['moriv']);
        assert.ok(t.seen.includes('/download/moriv'));
      } catch (e) {
        e.message += `\n--- app log ---\n${t.app.log().slice(-4000)}`;
        throw e;
      } finally {
        await t.tearDown();
      }
    },
  );

  test('a download signed by another key leaves the program as it was', { timeout: 120000 }, async () => {
    const t = await setUp('other');
    try {
      const { driver } = t.app;
      await pressUpdateNow(driver);
      await waitFor(() => t.seen.includes('/download/moriv'), 20000, 'the download');
      // The dialog offers the update again once the refused install is over.
      await waitFor(
        () =>
          driver.executeScript(`
        return [...document.querySelectorAll('[data-testid="update-dialog"] button')]
          .some((b) => b.textContent.trim() === 'Update now' && !b.disabled);`),
        20000,
        'the dialog to settle',
      );
      // The updater's worker takes its jobs in turn: once a later one is answered, nothing of the
      // refused install is left to run.
      assert.ok((await call(driver, 'plugin:updater|install', { rid: 999999 })).err, 'a later updater job');
      assert.equal(sha256(t.installed), t.before);
      assert.equal(fs.statSync(t.installed).mode & 0o7777, 0o750);
      assert.deepEqual(fs.readdirSync(t.appDir), ['moriv']);
      assert.equal(fs.existsSync(t.marker), false);
      // Still the same app, still answering.
      assert.equal(await driver.executeScript('return typeof window.__MORIV_IPC__'), 'object');
    } catch (e) {
      e.message += `\n--- app log ---\n${t.app.log().slice(-4000)}`;
      throw e;
    } finally {
      await t.tearDown();
    }
  });
});
