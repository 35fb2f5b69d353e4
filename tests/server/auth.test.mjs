// Registration, login and logout through the real server.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, cookiePair, register } from './harness.mjs';

let s;
before(async () => (s = await startServer()));
after(async () => s.stop());

const form = (fields) => ({ body: fields });
const users = () => Number(s.db('SELECT COUNT(*) FROM users').trim());

describe('the flow', () => {
  test('register → cookie → guarded page → logout → redirected', async () => {
    const r = await s.request('POST', '/register', form({ name: 'Anna', email: 'anna@example.com', password: 'pw', password_confirm: 'pw' }));
    assert.equal(r.status, 303);
    assert.equal(r.headers.location, '/');
    assert.equal(r.setCookies.length, 1);
    const setCookie = r.setCookies[0];
    assert.match(setCookie, /^user-session=[A-Za-z0-9_-]+; Path=\/; Expires=\w{3}, \d{2} \w{3} \d{4} \d{2}:\d{2}:\d{2} GMT; Max-Age=604800; HttpOnly; SameSite=Lax$/);
    const expires = Date.parse(setCookie.match(/Expires=([^;]+)/)[1]);
    assert.ok(Math.abs(expires - (Date.now() + 604800e3)) < 10e3);
    const cookie = cookiePair(setCookie);

    const page = await s.request('GET', '/accounts', { cookie });
    assert.equal(page.status, 200);
    assert.equal(page.headers['content-type'], 'text/html; charset=utf-8');

    const out = await s.request('POST', '/logout', { cookie });
    assert.equal(out.status, 303);
    assert.equal(out.headers.location, '/login');
    assert.match(out.setCookies[0], /; Path=\/; Expires=Thu, 01 Jan 1970 00:00:01 GMT; Max-Age=0; HttpOnly; SameSite=Lax$/);

    const after = await s.request('GET', '/', { cookie: cookiePair(out.setCookies[0]) });
    assert.equal(after.status, 303);
    assert.equal(after.headers.location, '/login?error=required');
    // Logout ended the session record: a kept copy of the cookie no longer signs in.
    assert.equal((await s.request('GET', '/accounts', { cookie })).headers.location, '/login?error=required');
  });

  test('login with the right password, remember_me or not, gives the same kind of cookie', async () => {
    await register(s, { email: 'bob@example.com', password: 'geheim' });
    for (const extra of [{}, { remember_me: 'on' }]) {
      const r = await s.request('POST', '/login', form({ email: 'bob@example.com', password: 'geheim', ...extra }));
      assert.equal(r.status, 303);
      assert.equal(r.headers.location, '/');
      assert.match(r.setCookies[0], /Max-Age=604800/);
    }
  });

  test('logout without a cookie still answers with an expiring cookie', async () => {
    const r = await s.request('POST', '/logout');
    assert.equal(r.status, 303);
    assert.equal(r.headers.location, '/login');
    assert.match(r.setCookies[0], /Max-Age=0/);
  });
});

describe('login failures', () => {
  before(async () => register(s, { email: 'Case@Example.com', password: 'right' }));
  const cases = [
    ['unknown address', { email: 'nobody@example.com', password: 'right' }],
    ['wrong password', { email: 'Case@Example.com', password: 'wrong' }],
    ['other letter case', { email: 'case@example.com', password: 'right' }],
    ['password with a NUL after the right one', { email: 'Case@Example.com', password: 'right\0tail' }],
    ['empty fields', {}],
  ];
  for (const [what, fields] of cases) {
    test(what, async () => {
      const r = await s.request('POST', '/login', form(fields));
      assert.equal(r.status, 303);
      assert.equal(r.headers.location, '/login?error=invalid');
      assert.equal(r.setCookies.length, 0);
    });
  }
});

describe('registration', () => {
  test('password mismatch writes nothing, even with the name empty', async () => {
    const before = users();
    const r = await s.request('POST', '/register', form({ email: 'mm@x', password: 'a', password_confirm: 'b' }));
    assert.equal(r.headers.location, '/register?error=password_mismatch');
    assert.equal(users(), before);
  });

  test('72 bytes succeed, 73 give server and no row, a NUL byte gives server', async () => {
    const p72 = 'ä'.repeat(36);
    assert.equal(Buffer.byteLength(p72), 72);
    const ok = await s.request('POST', '/register', form({ name: 'n', email: 'p72@x', password: p72, password_confirm: p72 }));
    assert.equal(ok.headers.location, '/');
    const login = await s.request('POST', '/login', form({ email: 'p72@x', password: p72 }));
    assert.equal(login.headers.location, '/');
    for (const [email, pw] of [['p73@x', 'a'.repeat(73)], ['nul@x', 'abc\0def']]) {
      const r = await s.request('POST', '/register', form({ name: 'n', email, password: pw, password_confirm: pw }));
      assert.equal(r.headers.location, '/register?error=server');
      assert.equal(s.db(`SELECT COUNT(*) FROM users WHERE email = '${email}'`).trim(), '0');
    }
  });

  test('a duplicate address leaves the first row unchanged; other case is accepted', async () => {
    await register(s, { name: 'First', email: 'dup@example.com', password: 'one' });
    const row = s.db("SELECT id, name, password_hash FROM users WHERE email = 'dup@example.com'");
    const r = await s.request('POST', '/register', form({ name: 'Second', email: 'dup@example.com', password: 'two', password_confirm: 'two' }));
    assert.equal(r.headers.location, '/register?error=email_exists');
    assert.equal(s.db("SELECT id, name, password_hash FROM users WHERE email = 'dup@example.com'"), row);
    await register(s, { email: 'DUP@example.com' });
  });

  test('two registrations of one address at the same moment give exactly one row', async () => {
    const body = form({ name: 'Race', email: 'race@example.com', password: 'pw', password_confirm: 'pw' });
    const answers = await Promise.all(Array.from({ length: 6 }, () => s.request('POST', '/register', body)));
    const locations = answers.map((a) => a.headers.location).sort();
    assert.equal(locations.filter((l) => l === '/').length, 1, locations.join());
    assert.equal(locations.filter((l) => l === '/register?error=email_exists').length, 5);
    assert.equal(s.db("SELECT COUNT(*) FROM users WHERE email = 'race@example.com'").trim(), '1');
  });

  test('empty address or password, then too long texts: refused in that order, no row', async () => {
    const before = users();
    const cases = [
      [{ name: '', email: '', password: '', password_confirm: '' }, 'required_fields'],
      [{ name: 'n', email: 'e@x', password: '', password_confirm: '' }, 'required_fields'],
      [{ name: 'n'.repeat(5000), email: '', password: 'pw', password_confirm: 'x' }, 'required_fields'],
      [{ name: 'n'.repeat(201), email: 'e@x', password: 'pw', password_confirm: 'x' }, 'too_long'],
      [{ name: 'n', email: `${'e'.repeat(253)}@x`, password: 'pw', password_confirm: 'pw' }, 'too_long'],
    ];
    for (const [fields, code] of cases) {
      const r = await s.request('POST', '/register', form(fields));
      assert.equal(r.headers.location, `/register?error=${code}`, JSON.stringify(fields).slice(0, 80));
    }
    assert.equal(users(), before);
    // At the limits the account is made.
    const r = await s.request('POST', '/register', form({ name: 'ä'.repeat(100), email: `${'e'.repeat(252)}@x`, password: 'pw', password_confirm: 'pw' }));
    assert.equal(r.headers.location, '/');
  });

  test('an empty sign-in never finds an account', async () => {
    const r = await s.request('POST', '/login', form({ email: '', password: '' }));
    assert.equal(r.headers.location, '/login?error=invalid');
  });

  test('multipart form posts are read too', async () => {
    const boundary = 'XyZ';
    const part = (n, v) => `--${boundary}\r\nContent-Disposition: form-data; name="${n}"\r\n\r\n${v}\r\n`;
    const body = part('name', 'Multi') + part('email', 'multi@example.com') + part('password', 'pw') + part('password_confirm', 'pw') + `--${boundary}--\r\n`;
    const r = await s.request('POST', '/register', { body, headers: { 'Content-Type': `multipart/form-data; boundary=${boundary}` } });
    assert.equal(r.headers.location, '/');
    assert.equal(s.db("SELECT name FROM users WHERE email = 'multi@example.com'").trim(), 'Multi');
  });
});

describe('pages', () => {
  const boxes = [
    ['/login', '', null],
    ['/login?error=invalid', '', 'Ungültige E-Mail-Adresse oder Passwort'],
    ['/login?error=session', '', 'Fehler beim Erstellen der Sitzung. Bitte versuchen Sie es erneut.'],
    ['/login?error=required', '', 'Bitte melden Sie sich an, um diese Seite zu besuchen'],
    ['/login?error=INVALID', '', null],
    ['/login?error=server', '', null],
    ['/register?error=server', '', 'Ein Server-Fehler ist aufgetreten. Bitte versuchen Sie es erneut.'],
    ['/register?error=session', '', 'Fehler beim Erstellen der Sitzung. Bitte versuchen Sie es erneut.'],
    ['/register?error=email_exists', '', 'Ein Konto mit dieser E-Mail-Adresse existiert bereits'],
    ['/register?error=password_mismatch', '', 'Die Passwörter stimmen nicht überein'],
    ['/register?error=invalid', '', null],
    ['/register?error=Server', '', null],
  ];
  const allTexts = boxes.map((b) => b[2]).filter(Boolean);
  for (const [path, , text] of boxes) {
    test(`GET ${path}`, async () => {
      const r = await s.request('GET', path);
      assert.equal(r.status, 200);
      assert.equal(r.headers['content-type'], 'text/html; charset=utf-8');
      for (const t of allTexts) {
        assert.equal(r.body.includes(t), t === text, `${t} on ${path}`);
      }
    });
  }

  test('a name with <>&"\' is shown literally in all three places of the bar', async () => {
    const cookie = await register(s, { name: `<b>&"'x` });
    const r = await s.request('GET', '/accounts', { cookie });
    const escaped = '&lt;b&gt;&amp;&#34;&#39;x';
    assert.equal(r.body.split(escaped).length - 1, 2);
    assert.ok(r.body.includes('>&lt;<'), 'avatar letter');
    assert.ok(!r.body.includes('<b>&'));
  });
});
