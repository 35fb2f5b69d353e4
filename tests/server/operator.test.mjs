// The operator's side: closed sign-ups, and `talerwerk user …` on the
// database of a running server.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, register, cookiePair, freePort, runCommand } from './harness.mjs';

describe('registration.open', () => {
  for (const [how, options] of [
    ['in the file', (port) => ({ config: `server:\n  port: ${port}\nsession:\n  secret: test-secret-of-32-bytes-or-more\nregistration:\n  open: false\n` })],
    ['in the environment', () => ({ env: { 'REGISTRATION.OPEN': 'False' } })],
  ]) {
    test(`false ${how}: no form, no account, no link`, async () => {
      const port = await freePort();
      const s = await startServer({ port, ...options(port) });
      try {
        const page = await s.request('GET', '/register');
        assert.equal(page.status, 200);
        assert.ok(page.body.includes('Die Registrierung ist geschlossen.'), page.body);
        assert.ok(!page.body.includes('<form'));
        const r = await s.request('POST', '/register', { body: { name: 'X', email: 'x@example.org', password: 'geheim123', password_confirm: 'geheim123' } });
        assert.equal(r.status, 303);
        assert.equal(r.headers.location, '/register?error=closed');
        assert.equal(r.setCookies.length, 0);
        assert.equal(s.db('SELECT count(*) FROM users').trim(), '0');
        const login = await s.request('GET', '/login');
        assert.ok(!login.body.includes('href="/register"'));
        assert.ok(login.body.includes('action="/login"'));
      } finally {
        await s.stop();
      }
    });
  }

  test('by default open: the form and the link are there', async () => {
    const s = await startServer();
    try {
      assert.ok((await s.request('GET', '/register')).body.includes('action="/register"'));
      assert.ok((await s.request('GET', '/login')).body.includes('href="/register"'));
    } finally {
      await s.stop();
    }
  });
});

describe('talerwerk user …', () => {
  let s;
  before(async () => {
    s = await startServer();
  });
  after(async () => s.stop());

  // Runs the command in the server's directory; resolves with { code, stdout, stderr }.
  const user = (args, input = '') => runCommand(['user', ...args], { dir: s.dir, env: s.databaseEnv, input });
  const login = (email, password) => s.request('POST', '/login', { body: { email, password } });
  const signedIn = async (cookie) => (await s.request('GET', '/accounts', { cookie })).status === 200;

  test('add, list, set-password, disable-totp and delete while the server runs', async () => {
    const added = await user(['add', 'op@example.org', 'Olga', 'Petrowa'], 'anfangs-passwort\n');
    assert.equal(added.code, 0, added.stderr);
    assert.match(added.stdout, /^Benutzer angelegt: op@example\.org \(Nr\. \d+\)\n$/);
    const first = await login('op@example.org', 'anfangs-passwort');
    assert.equal(first.headers.location, '/');
    const cookie = cookiePair(first.setCookies[0]);
    const id = s.db("SELECT id FROM users WHERE email = 'op@example.org'").trim();

    await register(s, { name: 'Zweite', email: 'zwei@example.org' });
    s.db(`INSERT INTO two_factor (user_id, enabled) VALUES (${id}, true)`);
    const listed = await user(['list']);
    assert.equal(listed.code, 0);
    const lines = listed.stdout.trim().split('\n');
    assert.equal(lines.length, 2);
    assert.equal(lines[0], `${id}\top@example.org\tOlga Petrowa\t2FA`);
    assert.match(lines[1], /^\d+\tzwei@example\.org\tZweite$/);

    const set = await user(['set-password', 'op@example.org'], 'neues-passwort\r\n');
    assert.equal(set.code, 0, set.stderr);
    assert.equal(set.stdout.split('\n').length, 2, 'one German line');
    assert.equal(await signedIn(cookie), false, 'set-password ends the user\'s sessions');
    assert.equal((await login('op@example.org', 'anfangs-passwort')).headers.location, '/login?error=invalid');

    const off = await user(['disable-totp', 'op@example.org']);
    assert.equal(off.code, 0);
    assert.equal(s.db(`SELECT count(*) FROM two_factor WHERE user_id = ${id}`).trim(), '0');
    const second = await login('op@example.org', 'neues-passwort');
    assert.equal(second.headers.location, '/');

    const gone = await user(['delete', 'op@example.org']);
    assert.equal(gone.code, 0);
    assert.equal(await signedIn(cookiePair(second.setCookies[0])), false, 'delete ends the user\'s sessions');
    assert.equal(s.db(`SELECT count(*) FROM users WHERE id = ${id}`).trim(), '0');
    assert.equal(s.db(`SELECT count(*) FROM sessions WHERE user_id = ${id}`).trim(), '0');
  });

  test('refusals exit 1 with the reason, wrong usage 2 with the usage text', async () => {
    await register(s, { email: 'taken@example.org' });
    const cases = [
      [['add', 'taken@example.org', 'X'], 'geheim123\n', 1, /bereits vergeben/],
      [['add', 'short@example.org', 'X'], 'kurz\n', 1, /mindestens 8 Zeichen/],
      [['set-password', 'nobody@example.org'], 'geheim123\n', 1, /Unbekannte E-Mail-Adresse: nobody@example\.org/],
      [['delete', 'nobody@example.org'], '', 1, /Unbekannte E-Mail-Adresse/],
      [['frobnicate'], '', 2, /talerwerk user list/],
      [['add', 'only@example.org'], '', 2, /talerwerk user add EMAIL NAME/],
    ];
    for (const [args, input, code, reason] of cases) {
      const r = await user(args, input);
      assert.equal(r.code, code, args.join(' '));
      assert.match(r.stderr, reason);
    }
    assert.equal(s.db("SELECT count(*) FROM users WHERE email = 'short@example.org'").trim(), '0');
  });
});
