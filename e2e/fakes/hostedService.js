// A loopback stand-in for the hosted authentication and database service: the auth endpoints the
// official client calls (password, refresh, PKCE exchange, user, logout, authorize) and the REST
// table endpoints with the filters, orders, limits, exact counts and deletes the page uses.
import { createHash, randomBytes, randomUUID } from 'node:crypto';
import { FAKES_BUILD } from './buildConfig.js';
import { Script, sendJson, sendScripted, startLoopbackServer } from './http.js';

const b64url = (value) => Buffer.from(value).toString('base64url');

/** An unsigned token in the JWT form, so clients that decode claims can read them. */
function makeJwt(claims) {
  return `${b64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }))}.${b64url(JSON.stringify(claims))}.${b64url(randomBytes(16))}`;
}

/**
 * The public anonymous key the tests build the client with (a JWT like the real one). It is fixed,
 * because the test build of the app has it built in.
 */
export const FAKE_ANON_KEY = FAKES_BUILD.anonKey;

function authError(res, status, code, msg) {
  sendJson(res, status, { code: status, error_code: code, msg });
}

// ---- REST filters ----------------------------------------------------------------------------

function parseValue(text) {
  if (text === 'null') return null;
  if (text === 'true') return true;
  if (text === 'false') return false;
  return text;
}

function compare(a, b) {
  if (a === b) return 0;
  if (a === null || a === undefined) return 1;
  if (b === null || b === undefined) return -1;
  const na = Number(a);
  const nb = Number(b);
  if (typeof a !== 'boolean' && !Number.isNaN(na) && !Number.isNaN(nb) && String(a).trim() !== '') return na - nb;
  return String(a) < String(b) ? -1 : 1;
}

const OPERATORS = {
  eq: (v, x) => v !== null && v !== undefined && compare(v, parseValue(x)) === 0,
  neq: (v, x) => v === null || v === undefined || compare(v, parseValue(x)) !== 0,
  gt: (v, x) => v !== null && v !== undefined && compare(v, x) > 0,
  gte: (v, x) => v !== null && v !== undefined && compare(v, x) >= 0,
  lt: (v, x) => v !== null && v !== undefined && compare(v, x) < 0,
  lte: (v, x) => v !== null && v !== undefined && compare(v, x) <= 0,
  is: (v, x) => (x === 'null' ? v === null || v === undefined : v === parseValue(x)),
  in: (v, x) => {
    const items = x
      .replace(/^\(|\)$/g, '')
      .split(',')
      .map((s) => s.replace(/^"|"$/g, ''));
    return items.some((item) => v !== null && v !== undefined && compare(v, parseValue(item)) === 0);
  },
};

const RESERVED = new Set(['select', 'order', 'limit', 'offset', 'columns', 'on_conflict']);

/** Rows matching every column filter of the query; an unknown operator is refused like the service does. */
function filterRows(rows, search) {
  let out = rows;
  for (const [column, expr] of search) {
    if (RESERVED.has(column)) continue;
    const negate = expr.startsWith('not.');
    const body = negate ? expr.slice(4) : expr;
    const dot = body.indexOf('.');
    const op = body.slice(0, dot);
    const arg = body.slice(dot + 1);
    const test = OPERATORS[op];
    if (!test) throw Object.assign(new Error(`unknown operator ${op}`), { status: 400 });
    out = out.filter((row) => test(row[column], arg) !== negate);
  }
  return out;
}

function orderRows(rows, order) {
  if (!order) return rows;
  const keys = order.split(',').map((part) => {
    const [column, ...mods] = part.split('.');
    return { column, desc: mods.includes('desc'), nullsFirst: mods.includes('nullsfirst') };
  });
  return [...rows].sort((a, b) => {
    for (const key of keys) {
      const av = a[key.column];
      const bv = b[key.column];
      const aNull = av === null || av === undefined;
      const bNull = bv === null || bv === undefined;
      if (aNull || bNull) {
        if (aNull && bNull) continue;
        // Nulls sort last ascending and first descending unless told otherwise.
        const nullFirst = key.nullsFirst || (key.desc && !/nullslast/.test(order));
        return aNull === nullFirst ? -1 : 1;
      }
      const c = compare(av, bv);
      if (c !== 0) return key.desc ? -c : c;
    }
    return 0;
  });
}

function project(row, select) {
  if (!select || select.trim() === '*') return { ...row };
  const out = {};
  for (const col of select.split(',').map((s) => s.trim())) {
    if (col === '*') Object.assign(out, row);
    else out[col] = row[col] ?? null;
  }
  return out;
}

// ---- the fake ----------------------------------------------------------------------------------

/**
 * Starts the fake. `users` are created up front: { email, password, full_name?, avatar_url?, confirmed? }.
 * `tables` seeds the REST tables: { name: rows[] }.
 */
export async function startHostedService({ users = [], tables = {}, accessTokenLifetime = 3600, port = 0 } = {}) {
  const state = {
    users: new Map(), // email -> user record with password
    accessTokens: new Map(), // token -> { userId, expiresAt }
    refreshTokens: new Map(), // token -> userId (removed once used)
    codes: new Map(), // auth code -> { userId, challenge, method }
    tables: new Map(Object.entries(tables).map(([k, v]) => [k, v.map((r) => ({ ...r }))])),
    accessTokenLifetime,
  };
  const script = new Script();

  const userJson = (u) => ({
    id: u.id,
    aud: 'authenticated',
    role: 'authenticated',
    email: u.email,
    email_confirmed_at: u.confirmed === false ? null : '2024-01-01T00:00:00Z',
    app_metadata: { provider: 'email', providers: ['email'] },
    user_metadata: {
      ...(u.full_name !== undefined ? { full_name: u.full_name } : {}),
      ...(u.avatar_url !== undefined ? { avatar_url: u.avatar_url } : {}),
    },
    created_at: '2024-01-01T00:00:00Z',
    updated_at: '2024-01-01T00:00:00Z',
  });

  function addUser(spec) {
    const user = { id: spec.id ?? randomUUID(), confirmed: true, ...spec };
    state.users.set(spec.email, user);
    return userJson(user);
  }
  for (const u of users) addUser(u);

  const userById = (id) => [...state.users.values()].find((u) => u.id === id);

  function issueSession(user) {
    const now = Math.floor(Date.now() / 1000);
    const expiresAt = now + state.accessTokenLifetime;
    const accessToken = makeJwt({
      sub: user.id,
      email: user.email,
      role: 'authenticated',
      aud: 'authenticated',
      exp: expiresAt,
      iat: now,
      session_id: randomUUID(),
    });
    const refreshToken = b64url(randomBytes(18));
    state.accessTokens.set(accessToken, { userId: user.id, expiresAt });
    state.refreshTokens.set(refreshToken, user.id);
    return {
      access_token: accessToken,
      token_type: 'bearer',
      expires_in: state.accessTokenLifetime,
      expires_at: expiresAt,
      refresh_token: refreshToken,
      user: userJson(user),
    };
  }

  function bearerUser(headers) {
    const auth = String(headers.authorization ?? '');
    const token = auth.startsWith('Bearer ') ? auth.slice(7) : '';
    const entry = state.accessTokens.get(token);
    if (!entry || entry.expiresAt <= Math.floor(Date.now() / 1000)) return null;
    return { user: userById(entry.userId), token };
  }

  async function auth(res, rec, sub) {
    if (sub === '/token') {
      const body = rec.body ? JSON.parse(rec.body) : {};
      const grant = rec.query.grant_type;
      if (grant === 'password') {
        const user = state.users.get(body.email);
        if (!user || user.password !== body.password)
          return authError(res, 400, 'invalid_credentials', 'Invalid login credentials');
        if (user.confirmed === false) return authError(res, 400, 'email_not_confirmed', 'Email not confirmed');
        return sendJson(res, 200, issueSession(user));
      }
      if (grant === 'refresh_token') {
        const userId = state.refreshTokens.get(body.refresh_token);
        if (!userId)
          return authError(res, 400, 'refresh_token_not_found', 'Invalid Refresh Token: Refresh Token Not Found');
        state.refreshTokens.delete(body.refresh_token);
        return sendJson(res, 200, issueSession(userById(userId)));
      }
      if (grant === 'pkce') {
        const entry = state.codes.get(body.auth_code);
        if (!entry) return authError(res, 400, 'flow_state_not_found', 'invalid flow state, no valid flow state found');
        const verifier = String(body.code_verifier ?? '');
        const expected =
          entry.method === 'plain' ? verifier : createHash('sha256').update(verifier).digest('base64url');
        if (expected !== entry.challenge)
          return authError(
            res,
            400,
            'bad_code_verifier',
            'code challenge does not match previously saved code verifier',
          );
        state.codes.delete(body.auth_code);
        return sendJson(res, 200, issueSession(userById(entry.userId)));
      }
      return authError(res, 400, 'unsupported_grant_type', `unsupported grant type ${grant}`);
    }
    if (sub === '/user') {
      const who = bearerUser(rec.headers);
      if (!who) return authError(res, 401, 'bad_jwt', 'invalid JWT: unable to parse or verify signature');
      return sendJson(res, 200, userJson(who.user));
    }
    if (sub === '/logout') {
      const who = bearerUser(rec.headers);
      if (who) {
        for (const [token, entry] of state.accessTokens)
          if (entry.userId === who.user.id) state.accessTokens.delete(token);
        for (const [token, userId] of state.refreshTokens)
          if (userId === who.user.id) state.refreshTokens.delete(token);
      }
      res.writeHead(204, { 'Access-Control-Allow-Origin': '*' });
      return res.end();
    }
    if (sub === '/authorize') {
      // The provider's page, skipped: the first user signs in and the browser goes to the redirect.
      const user = state.users.get(rec.query.login_hint) ?? [...state.users.values()][0];
      if (!user || !rec.query.redirect_to) return authError(res, 400, 'validation_failed', 'no user or redirect');
      const code = fake.issueCode(user.email, rec.query.code_challenge, rec.query.code_challenge_method);
      const target = new URL(rec.query.redirect_to);
      target.searchParams.set('code', code);
      res.writeHead(302, { Location: target.toString() });
      return res.end();
    }
    return authError(res, 404, 'not_found', `no auth endpoint ${sub}`);
  }

  function rest(res, rec, table) {
    if (!bearerUser(rec.headers) && !String(rec.headers.authorization ?? '').endsWith(FAKE_ANON_KEY))
      return sendJson(res, 401, { code: 'PGRST301', message: 'JWT expired' });
    const rows = state.tables.get(table);
    if (!rows) return sendJson(res, 404, { code: '42P01', message: `relation "public.${table}" does not exist` });
    const prefer = String(rec.headers.prefer ?? '');
    const wantCount = /count=exact/.test(prefer);
    let matched;
    try {
      matched = filterRows(rows, rec.search);
    } catch (err) {
      return sendJson(res, err.status ?? 400, { code: 'PGRST100', message: err.message });
    }
    if (rec.method === 'DELETE') {
      const gone = new Set(matched);
      state.tables.set(
        table,
        rows.filter((r) => !gone.has(r)),
      );
      const headers = wantCount ? { 'Content-Range': `*/${matched.length}` } : {};
      if (/return=representation/.test(prefer)) return sendJson(res, 200, matched, headers);
      res.writeHead(204, { 'Access-Control-Allow-Origin': '*', ...headers });
      return res.end();
    }
    if (rec.method === 'POST') {
      const body = JSON.parse(rec.body || '[]');
      const added = (Array.isArray(body) ? body : [body]).map((r) => ({ id: randomUUID(), ...r }));
      rows.push(...added);
      if (/return=representation/.test(prefer))
        return sendJson(
          res,
          201,
          added.map((r) => project(r, rec.query.select)),
        );
      res.writeHead(201, { 'Access-Control-Allow-Origin': '*' });
      return res.end();
    }
    const ordered = orderRows(matched, rec.query.order);
    const offset = Number(rec.query.offset ?? 0);
    const limit = rec.query.limit !== undefined ? Number(rec.query.limit) : Infinity;
    const page = ordered.slice(offset, offset + limit).map((r) => project(r, rec.query.select));
    const range = page.length ? `${offset}-${offset + page.length - 1}` : '*';
    const headers = { 'Content-Range': `${range}/${wantCount ? matched.length : '*'}` };
    if (String(rec.headers.accept ?? '').includes('application/vnd.pgrst.object+json')) {
      if (page.length !== 1)
        return sendJson(res, 406, {
          code: 'PGRST116',
          message: `JSON object requested, multiple (or no) rows returned`,
          details: `The result contains ${page.length} rows`,
        });
      return sendJson(res, 200, page[0], headers);
    }
    if (rec.method === 'HEAD') {
      res.writeHead(200, {
        'Access-Control-Allow-Origin': '*',
        'Access-Control-Expose-Headers': 'Content-Range',
        ...headers,
      });
      return res.end();
    }
    return sendJson(res, 200, page, headers);
  }

  const server = await startLoopbackServer(port, async (_req, res, rec) => {
    if (await sendScripted(res, script.take(`${rec.method} ${rec.path}`) ?? script.take(rec.path))) return;
    if (rec.path.startsWith('/auth/v1')) return auth(res, rec, rec.path.slice('/auth/v1'.length));
    if (rec.path.startsWith('/rest/v1/')) return rest(res, rec, decodeURIComponent(rec.path.slice('/rest/v1/'.length)));
    sendJson(res, 404, { message: `no route ${rec.path}` });
  });

  const fake = {
    url: server.url,
    port: server.port,
    anonKey: FAKE_ANON_KEY,
    requests: server.requests,
    close: () => server.close(),
    addUser,
    /** Rows of a table as the fake holds them now. */
    table: (name) => state.tables.get(name) ?? [],
    setTable: (name, rows) =>
      state.tables.set(
        name,
        rows.map((r) => ({ ...r })),
      ),
    /** A PKCE authorization code for that user, as the provider's redirect would carry it. */
    issueCode(email, challenge, method = 's256') {
      const user = state.users.get(email);
      if (!user) throw new Error(`no user ${email}`);
      const code = randomUUID();
      state.codes.set(code, {
        userId: user.id,
        challenge,
        method: method?.toLowerCase() === 'plain' ? 'plain' : 's256',
      });
      return code;
    },
    /** Every issued refresh token stops working, as after a revocation or expiry. */
    revokeRefreshTokens: () => state.refreshTokens.clear(),
    get accessTokenLifetime() {
      return state.accessTokenLifetime;
    },
    set accessTokenLifetime(seconds) {
      state.accessTokenLifetime = seconds;
    },
    /** Whether the access token is one the fake issued and still accepts. */
    acceptsAccessToken: (token) => {
      const entry = state.accessTokens.get(token);
      return !!entry && entry.expiresAt > Math.floor(Date.now() / 1000);
    },
    /** Scripts the next answer(s) to "METHOD /path" or "/path": { status, json } | { hang: true } | ... */
    script: (key, answer, times = 1) => script.add(key, answer, times),
    clearScripts: () => script.clear(),
    requestsTo: (path) => server.requests.filter((r) => r.path === path),
  };
  return fake;
}
