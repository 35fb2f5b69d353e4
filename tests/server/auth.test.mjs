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
    const r = await s.request('POST', '/register', form({ name: 'Anna', email: 'anna@example.com', password: 'geheim123', password_confirm: 'geheim123' }));
    assert.equal(r.status, 303);
    assert.equal(r.headers.location, '/');
    // The session cookie, then the known-device cookie of the sign-in throttle.
    assert.equal(r.setCookies.length, 2);
    assert.match(r.setCookies[1], /^known-device=[A-Za-z0-9_-]+; Path=\/login; Expires=[^;]+; Max-Age=2592000; HttpOnly; SameSite=Strict$/);
    const setCookie = r.setCookies[0];
    // A new account is signed in as a login without "Angemeldet bleiben":
    // a cookie that ends with the browser.
    assert.match(setCookie, /^user-session=[A-Za-z0-9_-]+; Path=\/; HttpOnly; SameSite=Lax$/);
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

  test('"Angemeldet bleiben" ticked: 30 days, kept by later saves; unticked: a browser-session cookie', async () => {
    await register(s, { email: 'bob@example.com', password: 'geheim123' });
    const remembered = await s.request('POST', '/login', form({ email: 'bob@example.com', password: 'geheim123', remember_me: 'on' }));
    assert.equal(remembered.headers.location, '/');
    assert.match(remembered.setCookies[0], /^user-session=[A-Za-z0-9_-]+; Path=\/; Expires=[^;]+ GMT; Max-Age=2592000; HttpOnly; SameSite=Lax$/);
    const expires = Date.parse(remembered.setCookies[0].match(/Expires=([^;]+)/)[1]);
    assert.ok(Math.abs(expires - (Date.now() + 2592000e3)) < 10e3);
    const plain = await s.request('POST', '/login', form({ email: 'bob@example.com', password: 'geheim123' }));
    assert.match(plain.setCookies[0], /^user-session=[A-Za-z0-9_-]+; Path=\/; HttpOnly; SameSite=Lax$/);
    // A changed name writes the cookie again with the lifetime the sign-in chose.
    for (const [login, want] of [[remembered, /Max-Age=2592000/], [plain, /^user-session=[^;]+; Path=\/; HttpOnly/]]) {
      const r = await s.request('POST', '/profile', { cookie: cookiePair(login.setCookies[0]), body: { name: 'Bob', email: 'bob@example.com' } });
      assert.equal(r.headers.location, '/profile?success=profile_updated');
      assert.match(r.setCookies[0], want);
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
  before(async () => register(s, { email: 'Case@Example.com', password: 'richtig1' }));
  const cases = [
    ['unknown address', { email: 'nobody@example.com', password: 'richtig1' }],
    ['wrong password', { email: 'Case@Example.com', password: 'falsch12' }],
    ['other letter case, wrong password', { email: 'case@example.com', password: 'falsch12' }],
    ['password with a NUL after the right one', { email: 'Case@Example.com', password: 'richtig1\0tail' }],
    ['empty fields', {}],
  ];
  for (const [what, fields] of cases) {
    test(what, async () => {
      const r = await s.request('POST', '/login', form(fields));
      assert.equal(r.status, 303);
      assert.equal(r.headers.location, '/login?error=invalid');
      assert.ok(!r.setCookies.some((c) => c.startsWith('user-session=')));
    });
  }
});

describe('the address without regard to case', () => {
  test('another ASCII case signs in when exactly one account matches so; an exact match wins', async () => {
    await register(s, { name: 'Eins', email: 'Mixed@Example.com', password: 'passwort1' });
    const r = await s.request('POST', '/login', form({ email: 'mixed@EXAMPLE.com', password: 'passwort1' }));
    assert.equal(r.headers.location, '/');
    const page = await s.request('GET', '/profile', { cookie: cookiePair(r.setCookies[0]) });
    assert.ok(page.body.includes('value="Mixed@Example.com"'));
  });

  test('only A to Z are folded, whatever the database\'s locale: other capitals stay as typed', async () => {
    await register(s, { name: 'Jörg', email: 'Jörg.Äpfel@Example.com', password: 'passwort1' });
    const cases = [
      ['jörg.Äpfel@EXAMPLE.com', '/'],
      ['jörg.äpfel@example.com', '/login?error=invalid'],
      ['JöRG.ÄPFEL@example.com', '/'],
    ];
    for (const [email, location] of cases) {
      const r = await s.request('POST', '/login', form({ email, password: 'passwort1' }));
      assert.equal(r.headers.location, location, email);
    }
    const twin = await s.request('POST', '/register', form({ name: 'n', email: 'jörg.Äpfel@example.com', password: 'passwort1', password_confirm: 'passwort1' }));
    assert.equal(twin.headers.location, '/register?error=email_exists');
  });

  test('two accounts that differ only in case (stored before the check): only the exact address signs in', async () => {
    const hash = s.db("SELECT password_hash FROM users WHERE email = 'Mixed@Example.com'").trim();
    s.db(`INSERT INTO users (name, email, password_hash) VALUES ('Zwei', 'MIXED@example.com', '${hash}')`);
    const folded = await s.request('POST', '/login', form({ email: 'mixed@example.com', password: 'passwort1' }));
    assert.equal(folded.headers.location, '/login?error=invalid');
    const exact = await s.request('POST', '/login', form({ email: 'MIXED@example.com', password: 'passwort1' }));
    assert.equal(exact.headers.location, '/');
  });

  test('registration and the profile refuse a case variant of a taken address with email_exists', async () => {
    await register(s, { email: 'taken@example.com' });
    const r = await s.request('POST', '/register', form({ name: 'n', email: 'TAKEN@example.com', password: 'passwort1', password_confirm: 'passwort1' }));
    assert.equal(r.headers.location, '/register?error=email_exists');
    const other = await register(s, { email: 'other@example.com', password: 'passwort1' });
    const p = await s.request('POST', '/profile', { cookie: other, body: { name: 'n', email: 'Taken@Example.com', current_password: 'passwort1' } });
    assert.equal(p.headers.location, '/profile?error=email_exists');
    // Their own address in another case is theirs to take.
    const own = await s.request('POST', '/profile', { cookie: other, body: { name: 'n', email: 'Other@example.com', current_password: 'passwort1' } });
    assert.equal(own.headers.location, '/profile?success=profile_updated');
  });
});

describe('the typed name and address come back after an error', () => {
  // Follows a refused form post to its page with the cookie it set.
  async function refusedThenShown(path, fields) {
    const r = await s.request('POST', path, form(fields));
    const kept = r.setCookies.find((c) => c.startsWith('signin-form='));
    assert.ok(kept, `${r.headers.location} keeps the values`);
    assert.match(kept, /; Path=\/; Expires=[^;]+; Max-Age=120; HttpOnly; SameSite=Lax$/);
    const page = await s.request('GET', r.headers.location, { cookie: cookiePair(kept) });
    return { location: r.headers.location, kept, page };
  }

  test('registration: name and address, never a password, with the redirect target unchanged', async () => {
    const { location, kept, page } = await refusedThenShown('/register', { name: 'Änne <"x">', email: 'aenne@example.com', password: 'geheim12', password_confirm: 'anders12' });
    assert.equal(location, '/register?error=password_mismatch');
    assert.ok(page.body.includes('value="Änne &lt;&#34;x&#34;&gt;"'));
    assert.ok(page.body.includes('value="aenne@example.com"'));
    assert.ok(!page.body.includes('geheim12') && !page.body.includes('anders12'));
    // The cookie is signed, not secret: what it holds is the name and address alone.
    const framed = Buffer.from(cookiePair(kept).split('=')[1], 'base64url').toString();
    const values = Buffer.from(framed.split('|')[1], 'base64url').toString();
    assert.ok(values.includes('aenne@example.com') && !values.includes('geheim') && !values.includes('anders'));
    // Read once: the page drops the cookie.
    assert.match(page.setCookies.find((c) => c.startsWith('signin-form=')), /Max-Age=0/);
  });

  test('login: the address comes back; a forged cookie shows nothing', async () => {
    const { location, page } = await refusedThenShown('/login', { email: 'who@example.com', password: 'falsch123' });
    assert.equal(location, '/login?error=invalid');
    assert.ok(page.body.includes('value="who@example.com"'));
    const forged = await s.request('GET', '/login', { cookie: 'signin-form=eyJlbWFpbCI6InhAeSJ9.1.abc' });
    assert.ok(!forged.body.includes('value='));
  });

  test('without the cookie the forms are empty', async () => {
    for (const path of ['/login', '/register']) {
      const r = await s.request('GET', path);
      assert.ok(!r.body.includes('value="'), path);
      assert.equal(r.setCookies.length, 0);
    }
  });
});

describe('registration', () => {
  test('password mismatch writes nothing, even with the name empty', async () => {
    const before = users();
    const r = await s.request('POST', '/register', form({ email: 'mm@x', password: 'passwort1', password_confirm: 'passwort2' }));
    assert.equal(r.headers.location, '/register?error=password_mismatch');
    assert.equal(users(), before);
  });

  test('72 bytes succeed; 73 give password_too_long and no row, a NUL byte password_invalid', async () => {
    const p72 = 'ä'.repeat(36);
    assert.equal(Buffer.byteLength(p72), 72);
    const ok = await s.request('POST', '/register', form({ name: 'n', email: 'p72@x', password: p72, password_confirm: p72 }));
    assert.equal(ok.headers.location, '/');
    const login = await s.request('POST', '/login', form({ email: 'p72@x', password: p72 }));
    assert.equal(login.headers.location, '/');
    for (const [email, pw, code] of [['p73@x', 'a'.repeat(73), 'password_too_long'], ['nul@x', 'abcd\0efgh', 'password_invalid']]) {
      const r = await s.request('POST', '/register', form({ name: 'n', email, password: pw, password_confirm: pw }));
      assert.equal(r.headers.location, `/register?error=${code}`);
      assert.equal(s.db(`SELECT COUNT(*) FROM users WHERE email = '${email}'`).trim(), '0');
    }
  });

  test('a duplicate address leaves the first row unchanged', async () => {
    await register(s, { name: 'First', email: 'dup@example.com', password: 'passwort1' });
    const row = s.db("SELECT id, name, password_hash FROM users WHERE email = 'dup@example.com'");
    const r = await s.request('POST', '/register', form({ name: 'Second', email: 'dup@example.com', password: 'passwort2', password_confirm: 'passwort2' }));
    assert.equal(r.headers.location, '/register?error=email_exists');
    assert.equal(s.db("SELECT id, name, password_hash FROM users WHERE email = 'dup@example.com'"), row);
  });

  test('two registrations of one address at the same moment give exactly one row', async () => {
    const body = form({ name: 'Race', email: 'race@example.com', password: 'passwort', password_confirm: 'passwort' });
    const answers = await Promise.all(Array.from({ length: 6 }, () => s.request('POST', '/register', body)));
    const locations = answers.map((a) => a.headers.location).sort();
    assert.equal(locations.filter((l) => l === '/').length, 1, locations.join());
    assert.equal(locations.filter((l) => l === '/register?error=email_exists').length, 5);
    assert.equal(s.db("SELECT COUNT(*) FROM users WHERE email = 'race@example.com'").trim(), '1');
  });

  test('empty address or password, too long texts, a short password, a mismatch: refused in that order, no row', async () => {
    const before = users();
    const cases = [
      [{ name: '', email: '', password: '', password_confirm: '' }, 'required_fields'],
      [{ name: 'n', email: 'e@x', password: '', password_confirm: '' }, 'required_fields'],
      [{ name: 'n'.repeat(5000), email: '', password: 'pw', password_confirm: 'x' }, 'required_fields'],
      [{ name: 'n'.repeat(201), email: 'e@x', password: 'pw', password_confirm: 'x' }, 'too_long'],
      [{ name: 'n', email: `${'e'.repeat(253)}@x`, password: 'pw', password_confirm: 'pw' }, 'too_long'],
      [{ name: 'n', email: 'e@x', password: '1', password_confirm: 'x' }, 'password_too_short'],
      // Seven characters of more than seven bytes are still too short.
      [{ name: 'n', email: 'e@x', password: 'äöüäöüä', password_confirm: 'äöüäöüä' }, 'password_too_short'],
      [{ name: 'n', email: 'e@x', password: 'passwort', password_confirm: 'passwortx' }, 'password_mismatch'],
    ];
    for (const [fields, code] of cases) {
      const r = await s.request('POST', '/register', form(fields));
      assert.equal(r.headers.location, `/register?error=${code}`, JSON.stringify(fields).slice(0, 80));
    }
    assert.equal(users(), before);
    // At the limits the account is made.
    const r = await s.request('POST', '/register', form({ name: 'ä'.repeat(100), email: `${'e'.repeat(252)}@x`, password: 'äöüäöüäö', password_confirm: 'äöüäöüäö' }));
    assert.equal(r.headers.location, '/');
  });

  test('an empty sign-in never finds an account', async () => {
    const r = await s.request('POST', '/login', form({ email: '', password: '' }));
    assert.equal(r.headers.location, '/login?error=invalid');
  });

  test('multipart form posts are read too', async () => {
    const boundary = 'XyZ';
    const part = (n, v) => `--${boundary}\r\nContent-Disposition: form-data; name="${n}"\r\n\r\n${v}\r\n`;
    const body = part('name', 'Multi') + part('email', 'multi@example.com') + part('password', 'passwort') + part('password_confirm', 'passwort') + `--${boundary}--\r\n`;
    const r = await s.request('POST', '/register', { body, headers: { 'Content-Type': `multipart/form-data; boundary=${boundary}` } });
    assert.equal(r.headers.location, '/');
    assert.equal(s.db("SELECT name FROM users WHERE email = 'multi@example.com'").trim(), 'Multi');
  });
});

describe('pages', () => {
  const boxes = [
    ['/login', '', null],
    ['/login?error=invalid', '', 'Ungültige E-Mail-Adresse oder Passwort'],
    ['/login?error=session', '', 'Fehler beim Erstellen der Sitzung. Bitte versuche es erneut.'],
    ['/login?error=required', '', 'Bitte melde dich an, um diese Seite zu besuchen.'],
    ['/login?error=INVALID', '', null],
    ['/login?error=server', '', null],
    ['/register?error=server', '', 'Ein Server-Fehler ist aufgetreten. Bitte versuche es erneut.'],
    ['/register?error=session', '', 'Fehler beim Erstellen der Sitzung. Bitte versuche es erneut.'],
    ['/register?error=email_exists', '', 'Ein Konto mit dieser E-Mail-Adresse existiert bereits'],
    ['/register?error=password_mismatch', '', 'Die Passwörter stimmen nicht überein'],
    ['/register?error=password_too_short', '', 'Das Passwort muss mindestens 8 Zeichen lang sein.'],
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
