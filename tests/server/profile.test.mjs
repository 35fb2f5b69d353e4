// The profile page: name and e-mail, and the password change.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, register, cookiePair } from './harness.mjs';

let s;
before(async () => {
  s = await startServer();
});
after(async () => s.stop());

const post = (path, body, cookie) => s.request('POST', path, { cookie, body });
const login = (email, password) => s.request('POST', '/login', { body: { email, password } });

describe('profile form', () => {
  test('the page shows the stored name and e-mail, escaped', async () => {
    const cookie = await register(s, { name: 'A<b>', email: 'ab@example.org' });
    const r = await s.request('GET', '/profile', { cookie });
    assert.equal(r.status, 200);
    assert.match(r.body, /<title>Profil - Talerwerk<\/title>/);
    assert.ok(r.body.includes('value="A&lt;b&gt;"'));
    assert.ok(r.body.includes('value="ab@example.org"'));
  });

  test('a change is stored and the cookie names the new user', async () => {
    const cookie = await register(s, { name: 'Alt', email: 'alt@example.org', password: 'passwort1' });
    const r = await post('/profile', { name: 'Neu Name', email: 'neu@example.org', current_password: 'passwort1' }, cookie);
    assert.equal(r.status, 303);
    assert.equal(r.headers.location, '/profile?success=profile_updated');
    assert.equal(s.db("SELECT name || '|' || email FROM users WHERE email = 'neu@example.org'").trim(), 'Neu Name|neu@example.org');
    const fresh = cookiePair(r.setCookies[0]);
    const page = await s.request('GET', '/profile?success=profile_updated', { cookie: fresh });
    assert.ok(page.body.includes('Profil gespeichert.'));
    // The navigation bar reads the name from the new cookie.
    assert.match(page.body, /truncate">Neu Name<\/p>/);
  });

  test('failures redirect with their code and write nothing', async () => {
    await register(s, { email: 'taken@example.org' });
    const cookie = await register(s, { name: 'Eva', email: 'eva@example.org', password: 'passwort1' });
    const pw = { current_password: 'passwort1' };
    const cases = [
      [{ name: '', email: 'x@example.org' }, 'required_fields'],
      [{ name: 'Eva' }, 'required_fields'],
      [{ name: 'x'.repeat(201), email: 'x@example.org' }, 'too_long'],
      [{ name: 'Eva', email: `${'x'.repeat(243)}@example.org` }, 'too_long'],
      // A new address asks for the current password, after the checks above.
      [{ name: 'Neu', email: 'x@example.org' }, 'wrong_password'],
      [{ name: 'Neu', email: 'x@example.org', current_password: 'falsch12' }, 'wrong_password'],
      [{ name: 'Eva', email: 'taken@example.org', ...pw }, 'email_exists'],
      [{ name: 'Eva', email: 'TAKEN@example.org', ...pw }, 'email_exists'],
    ];
    for (const [fields, code] of cases) {
      const r = await post('/profile', fields, cookie);
      assert.equal(r.headers.location, `/profile?error=${code}`, JSON.stringify(fields));
      assert.equal(r.setCookies.length, 0);
    }
    assert.equal(s.db("SELECT name FROM users WHERE email = 'eva@example.org'").trim(), 'Eva');
  });

  test('limits hold at 200 and 254 bytes; the name alone changes without the password', async () => {
    const cookie = await register(s, { email: 'mine@example.org', password: 'passwort1' });
    const email = `${'y'.repeat(242)}@example.org`; // 254 bytes
    let r = await post('/profile', { name: 'ä'.repeat(100), email, current_password: 'passwort1' }, cookie);
    assert.equal(r.headers.location, '/profile?success=profile_updated');
    r = await post('/profile', { name: 'Mine', email }, cookie);
    assert.equal(r.headers.location, '/profile?success=profile_updated');
    assert.equal(s.db(`SELECT name FROM users WHERE email = '${email}'`).trim(), 'Mine');
  });

  test('the form asks for the current password, labelled "Aktuelles Passwort"', async () => {
    const cookie = await register(s);
    const r = await s.request('GET', '/profile', { cookie });
    assert.match(r.body, /<label for="profile-current-password"[^>]*>Aktuelles Passwort<\/label>\n<input type="password" id="profile-current-password" name="current_password"/);
  });

  test('every code shows its text, an unknown code shows no box', async () => {
    const cookie = await register(s);
    const texts = {
      'error=required_fields': 'Bitte fülle alle Pflichtfelder aus.',
      'error=email_exists': 'Diese E-Mail-Adresse wird bereits verwendet.',
      'error=wrong_password': 'Das aktuelle Passwort ist falsch.',
      'error=password_mismatch': 'Die Passwörter stimmen nicht überein.',
      'error=password_too_long': 'Das Passwort darf höchstens 72 Bytes lang sein.',
      'error=password_too_short': 'Das Passwort muss mindestens 8 Zeichen lang sein.',
      'error=password_invalid': 'Das Passwort darf kein Nullzeichen enthalten.',
      'error=update_failed': 'Speichern fehlgeschlagen. Bitte versuche es erneut.',
      'error=too_long': 'Eine Eingabe ist zu lang.',
      'success=password_changed': 'Passwort geändert.',
    };
    for (const [query, text] of Object.entries(texts)) {
      const r = await s.request('GET', `/profile?${query}`, { cookie });
      assert.ok(r.body.includes(`${text}</div>`), query);
      assert.ok(r.body.includes(query.startsWith('error') ? 'role="alert"' : 'role="status"'), query);
    }
    const r = await s.request('GET', '/profile?error=bank_created', { cookie });
    assert.ok(!r.body.includes('id="flash"'));
  });
});

describe('password change', () => {
  test('each failure has its code and keeps the old password', async () => {
    const email = 'pw@example.org';
    const cookie = await register(s, { email, password: 'alt-passwort' });
    const ok = { current_password: 'alt-passwort' };
    const cases = [
      [{ password: 'n', password_confirm: 'n' }, 'required_fields'],
      [{ ...ok, password: 'neu', password_confirm: '' }, 'required_fields'],
      // Too short comes before every other check of the passwords.
      [{ current_password: 'falsch', password: 'kurz', password_confirm: 'anders' }, 'password_too_short'],
      [{ current_password: 'falsch', password: 'neu-passwort', password_confirm: 'neu-passwort' }, 'wrong_password'],
      [{ ...ok, password: 'neu-passwort1', password_confirm: 'neu-passwort2' }, 'password_mismatch'],
      [{ ...ok, password: 'a'.repeat(73), password_confirm: 'a'.repeat(73) }, 'password_too_long'],
      [{ ...ok, password: 'abcd\0efgh', password_confirm: 'abcd\0efgh' }, 'password_invalid'],
    ];
    for (const [fields, code] of cases) {
      const r = await post('/profile/password', fields, cookie);
      assert.equal(r.headers.location, `/profile?error=${code}`, JSON.stringify(fields));
    }
    assert.equal((await login(email, 'alt-passwort')).headers.location, '/');
  });

  test('a 72-byte password is taken and signs in; the old one no longer does', async () => {
    const email = 'pw72@example.org';
    const cookie = await register(s, { email, password: 'alt-passwort' });
    const password = 'ü'.repeat(36); // 72 bytes
    const r = await post('/profile/password', { current_password: 'alt-passwort', password, password_confirm: password }, cookie);
    assert.equal(r.headers.location, '/profile?success=password_changed');
    assert.match(s.db(`SELECT password_hash FROM users WHERE email = '${email}'`), /^\$2a\$10\$/);
    assert.equal((await login(email, password)).headers.location, '/');
    assert.equal((await login(email, 'alt-passwort')).headers.location, '/login?error=invalid');
  });

  test('without a session both forms and the page send to the login', async () => {
    for (const [method, path] of [['GET', '/profile'], ['POST', '/profile'], ['POST', '/profile/password']]) {
      const r = await s.request(method, path, { body: method === 'POST' ? { name: 'x', email: 'y' } : undefined });
      assert.equal(r.headers.location, '/login?error=required', path);
    }
  });
});
