// Two-factor sign-in: setting it up on /profile/totp, the /login/totp step
// with its pending cookie, recovery codes, replays, the throttle, turning it off.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, register, cookiePair } from './harness.mjs';
import { readCookie, signCookie, secretOf, sha256 } from './session_cookie.mjs';
import { totp, currentStep } from './totp.mjs';

let s;
before(async () => {
  s = await startServer();
});
after(async () => s.stop());

const PASSWORD = 'geheim123';
const secretOnPage = (body) => body.match(/id="totp-secret"[^>]*>([A-Z2-7]+)</)[1];
const codesOnPage = (body) => [...body.matchAll(/<li>([0-9A-Z]{4}-[0-9A-Z]{4}-[0-9A-Z]{4})<\/li>/g)].map((m) => m[1]);

// Waits into the next 30-second step when this one ends within 3 seconds, so
// that a test's codes are all judged in the step they were computed in.
async function freshStep() {
  const left = 30000 - (Date.now() % 30000);
  if (left < 3000) await new Promise((r) => setTimeout(r, left + 50));
}

// A user with the second factor on: { email, cookie, secret, codes, step }.
// It is turned on with the code of the step before the current one (one step
// of leeway), so the current step and the next are both still unused.
async function userWithTotp(email) {
  const cookie = await register(s, { email, password: PASSWORD });
  const page = await s.request('GET', '/profile/totp', { cookie });
  const secret = secretOnPage(page.body);
  await freshStep();
  const step = currentStep() - 1;
  const r = await s.request('POST', '/profile/totp', { cookie, body: { code: totp(secret, step) } });
  assert.equal(r.status, 200);
  return { email, cookie, secret, codes: codesOnPage(r.body), step };
}

// The password step; answers the pending cookie pair.
async function passwordStep(email, { localAddress, remember } = {}) {
  const r = await s.request('POST', '/login', { body: { email, password: PASSWORD, ...(remember ? { remember_me: 'on' } : {}) }, localAddress });
  assert.equal(r.headers.location, '/login/totp');
  assert.equal(r.setCookies.length, 1);
  assert.match(r.setCookies[0], /^login-pending=[\w-]+; Path=\/; Expires=[^;]+; Max-Age=300; HttpOnly; SameSite=Lax$/);
  return cookiePair(r.setCookies[0]);
}
const codeStep = (pending, code, localAddress) => s.request('POST', '/login/totp', { cookie: pending, body: { code }, localAddress });

describe('setting it up', () => {
  test('the page shows a new 160-bit secret, its address and a QR code; the secret stays on the server', async () => {
    const cookie = await register(s, { name: 'Eva', email: 'eva+2fa@example.org' });
    const profile = await s.request('GET', '/profile', { cookie });
    assert.ok(profile.body.includes('Zwei-Faktor-Anmeldung'));
    assert.ok(profile.body.includes('href="/profile/totp"'));
    const r = await s.request('GET', '/profile/totp', { cookie });
    assert.equal(r.status, 200);
    assert.match(r.body, /<title>Zwei-Faktor-Anmeldung - Talerwerk<\/title>/);
    assert.equal(r.headers['cache-control'], 'no-store');
    const secret = secretOnPage(r.body);
    assert.equal(secret.length, 32, '20 bytes in base32');
    assert.ok(r.body.includes(`otpauth://totp/Talerwerk:eva%2B2fa%40example.org?secret=${secret}&amp;issuer=Talerwerk`));
    assert.match(r.body, /<svg [^>]*id="totp-qr"[^>]*viewBox="0 0 (\d+) \1"[^>]*><rect [^>]*\/><path fill="#000" d="(M\d+ \d+h1v1h-1z)+"\/><\/svg>/);
    assert.ok(r.body.includes('name="code"'));
    const stored = s.rows("SELECT t.* FROM two_factor t JOIN users u ON u.id = t.user_id WHERE u.email = 'eva+2fa@example.org'")[0];
    assert.equal(stored.enabled, 0);
    assert.ok(stored.pending_secret && !stored.pending_secret.includes(secret), 'sealed, not in clear');
    // Another visit, another secret.
    const again = secretOnPage((await s.request('GET', '/profile/totp', { cookie })).body);
    assert.notEqual(again, secret);
  });

  test('a wrong code keeps it off and the secret in the app; the right one turns it on with ten recovery codes', async () => {
    const cookie = await register(s, { email: 'setup@example.org' });
    const secret = secretOnPage((await s.request('GET', '/profile/totp', { cookie })).body);
    const wrongCode = String((Number(totp(secret)) + 1) % 1000000).padStart(6, '0');
    for (const code of [wrongCode, '', 'abcdef', totp(secret, currentStep() - 3)]) {
      const r = await s.request('POST', '/profile/totp', { cookie, body: { code } });
      assert.equal(r.headers.location, '/profile/totp?error=invalid_code', code);
    }
    // A code for a secret the client makes up does not help: only the server's counts.
    const made = 'JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP';
    assert.equal((await s.request('POST', '/profile/totp', { cookie, body: { code: totp(made), secret: made } })).headers.location, '/profile/totp?error=invalid_code');
    const retry = await s.request('GET', '/profile/totp?error=invalid_code', { cookie });
    assert.ok(retry.body.includes('Der Code ist ungültig.'));
    assert.equal(secretOnPage(retry.body), secret, 'the secret the app holds stays after a mistyped code');

    const r = await s.request('POST', '/profile/totp', { cookie, body: { code: totp(secret) } });
    assert.equal(r.status, 200);
    assert.match(r.body, /<title>Wiederherstellungscodes - Talerwerk<\/title>/);
    assert.ok(r.body.includes('href="/profile?success=totp_enabled"') && r.body.includes('>Weiter</a>'));
    const codes = codesOnPage(r.body);
    assert.equal(codes.length, 10);
    assert.equal(new Set(codes).size, 10);
    const hashes = s.rows("SELECT code_hash FROM recovery_codes r JOIN users u ON u.id = r.user_id WHERE u.email = 'setup@example.org'").map((x) => x.code_hash).sort();
    assert.deepEqual(hashes, codes.map((c) => sha256(c.replaceAll('-', ''))).sort());
    const dump = JSON.stringify(s.rows('SELECT * FROM two_factor')) + JSON.stringify(s.rows('SELECT * FROM recovery_codes'));
    for (const c of [secret, ...codes]) assert.ok(!dump.includes(c) && !dump.includes(c.replaceAll('-', '')));

    const profile = await s.request('GET', '/profile?success=totp_enabled', { cookie });
    assert.ok(profile.body.includes('Die Zwei-Faktor-Anmeldung ist eingeschaltet.'));
    assert.ok(profile.body.includes('action="/profile/totp/disable"'));
    // While it is on, both set-up routes lead back to the profile and change nothing.
    assert.equal((await s.request('GET', '/profile/totp', { cookie })).headers.location, '/profile');
    assert.equal((await s.request('POST', '/profile/totp', { cookie, body: { code: totp(secret) } })).headers.location, '/profile');
    assert.equal(s.rows("SELECT count(*) AS n FROM recovery_codes r JOIN users u ON u.id = r.user_id WHERE u.email = 'setup@example.org'")[0].n, 10);
  });

  test('without a session the routes send to the login', async () => {
    assert.equal((await s.request('GET', '/profile/totp')).headers.location, '/login?error=required');
    for (const path of ['/profile/totp', '/profile/totp/disable']) {
      assert.equal((await s.request('POST', path, { body: { code: '123456' } })).headers.location, '/login?error=required');
    }
  });
});

describe('signing in with it', () => {
  test('password, then the code: the session begins only after the second step', async () => {
    const u = await userWithTotp('login2fa@example.org');
    const pending = await passwordStep(u.email, { remember: true });
    assert.equal(readCookie(pending).values.remember_me, 1, 'the pending cookie remembers "Angemeldet bleiben"');
    const before = s.rows('SELECT count(*) AS n FROM sessions')[0].n;
    const page = await s.request('GET', '/login/totp', { cookie: pending });
    assert.equal(page.status, 200);
    assert.match(page.body, /<title>Zwei-Faktor-Anmeldung - Talerwerk<\/title>/);
    assert.ok(page.body.includes('Code aus deiner Authenticator-App'));
    assert.equal(s.rows('SELECT count(*) AS n FROM sessions')[0].n, before, 'no session before the code');
    // The pending cookie is no session cookie.
    const asSession = `user-session=${pending.split('=')[1]}`;
    assert.equal((await s.request('GET', '/accounts', { cookie: asSession })).status, 303);

    const r = await codeStep(pending, totp(u.secret, u.step + 1));
    assert.equal(r.headers.location, '/');
    const session = r.setCookies.find((c) => c.startsWith('user-session='));
    assert.ok(r.setCookies.some((c) => /^login-pending=[^;]*;.*Max-Age=0/.test(c)), 'the pending cookie is dropped');
    assert.equal((await s.request('GET', '/accounts', { cookie: cookiePair(session) })).status, 200);
  });

  test('a code is accepted once: the set-up code and a sign-in code are refused again', async () => {
    const u = await userWithTotp('replay@example.org');
    const pending = await passwordStep(u.email, { localAddress: '127.0.0.3' });
    assert.equal((await codeStep(pending, totp(u.secret, u.step), '127.0.0.3')).headers.location, '/login/totp?error=invalid_code');
    const next = totp(u.secret, u.step + 1);
    assert.equal((await codeStep(pending, next, '127.0.0.3')).headers.location, '/');
    const again = await passwordStep(u.email, { localAddress: '127.0.0.3' });
    assert.equal((await codeStep(again, next, '127.0.0.3')).headers.location, '/login/totp?error=invalid_code');
    // Two requests with one fresh code at the same moment: one signs in.
    const [a, b] = [await passwordStep(u.email, { localAddress: '127.0.0.3' }), await passwordStep(u.email, { localAddress: '127.0.0.3' })];
    const code = totp(u.secret, u.step + 2);
    const answers = await Promise.all([codeStep(a, code, '127.0.0.3'), codeStep(b, code, '127.0.0.3')]);
    assert.deepEqual(answers.map((x) => x.headers.location).sort(), ['/', '/login/totp?error=invalid_code']);
  });

  test('a recovery code signs in once, typed in any case and with blanks', async () => {
    const u = await userWithTotp('recovery@example.org');
    const typed = u.codes[3].toLowerCase().replace('-', ' ');
    assert.equal((await codeStep(await passwordStep(u.email), typed)).headers.location, '/');
    assert.equal((await codeStep(await passwordStep(u.email, { localAddress: '127.0.0.4' }), u.codes[3], '127.0.0.4')).headers.location, '/login/totp?error=invalid_code');
    assert.equal((await codeStep(await passwordStep(u.email), u.codes[4])).headers.location, '/');
  });

  test('without a valid pending cookie both routes answer expired', async () => {
    const u = await userWithTotp('expired@example.org');
    const pending = await passwordStep(u.email);
    const { values } = readCookie(pending);
    const stale = signCookie(secretOf(s), 'login-pending', values, Math.floor(Date.now() / 1000) - 301);
    const fresh = signCookie(secretOf(s), 'login-pending', values);
    const tampered = `${pending.slice(0, -2)}${pending.endsWith('A') ? 'B' : 'A'}A`;
    const otherName = signCookie(secretOf(s), 'user-session', values);
    for (const cookie of [undefined, stale, tampered, `login-pending=${otherName.split('=')[1]}`]) {
      assert.equal((await s.request('GET', '/login/totp', { cookie })).headers.location, '/login?error=expired');
      assert.equal((await codeStep(cookie, totp(u.secret, u.step + 1))).headers.location, '/login?error=expired');
    }
    assert.equal((await s.request('GET', '/login/totp', { cookie: fresh })).status, 200, 'the same values signed now are valid');
    assert.ok((await s.request('GET', '/login?error=expired')).body.includes('Die Anmeldung ist abgelaufen. Bitte melde dich erneut an.'));
    assert.ok((await s.request('GET', '/login/totp?error=invalid_code', { cookie: fresh })).body.includes('Der Code ist ungültig.'));
  });
});

describe('the sign-in throttle counts wrong codes', () => {
  let t;
  before(async () => {
    t = await startServer();
  });
  after(async () => t.stop());

  test('ten wrong codes: the code step and the password step answer throttled', async () => {
    const cookie = await register(t, { email: 'guess@example.org', password: PASSWORD });
    const secret = secretOnPage((await t.request('GET', '/profile/totp', { cookie })).body);
    assert.equal((await t.request('POST', '/profile/totp', { cookie, body: { code: totp(secret) } })).status, 200);
    const pendingFrom = async (localAddress) => cookiePair((await t.request('POST', '/login', { body: { email: 'guess@example.org', password: PASSWORD }, localAddress })).setCookies[0]);
    // The failures come from ten addresses: the count of the account decides.
    for (let i = 0; i < 10; i++) {
      const address = `127.0.1.${i + 1}`;
      const r = await t.request('POST', '/login/totp', { cookie: await pendingFrom(address), body: { code: '000000' }, localAddress: address });
      assert.equal(r.headers.location, '/login/totp?error=invalid_code');
    }
    const pending = await t.request('POST', '/login', { body: { email: 'guess@example.org', password: PASSWORD }, localAddress: '127.0.2.1' });
    assert.equal(pending.headers.location, '/login?error=throttled');
  });
});

describe('turning it off', () => {
  test('needs the password and a current code', async () => {
    const u = await userWithTotp('off@example.org');
    const off = (body) => s.request('POST', '/profile/totp/disable', { cookie: u.cookie, body });
    assert.equal((await off({ password: 'falsch', code: totp(u.secret, u.step + 1) })).headers.location, '/profile?error=wrong_password');
    assert.equal((await off({ password: PASSWORD, code: '000000' })).headers.location, '/profile?error=invalid_code');
    assert.equal((await off({ password: PASSWORD, code: u.codes[0] })).headers.location, '/profile?error=invalid_code', 'a recovery code is no current code');
    assert.ok((await s.request('GET', '/profile?error=invalid_code', { cookie: u.cookie })).body.includes('Der Code ist ungültig.'));
    const r = await off({ password: PASSWORD, code: totp(u.secret, u.step + 1) });
    assert.equal(r.headers.location, '/profile?success=totp_disabled');
    assert.ok((await s.request('GET', '/profile?success=totp_disabled', { cookie: u.cookie })).body.includes('Die Zwei-Faktor-Anmeldung ist ausgeschaltet.'));
    assert.equal(s.rows("SELECT count(*) AS n FROM recovery_codes r JOIN users u ON u.id = r.user_id WHERE u.email = 'off@example.org'")[0].n, 0);
    const login = await s.request('POST', '/login', { body: { email: u.email, password: PASSWORD } });
    assert.equal(login.headers.location, '/');
  });
});

describe('the JSON export', () => {
  test('holds no secret, recovery code or session', async () => {
    const u = await userWithTotp('export@example.org');
    const r = await s.request('GET', '/settings/export.json', { cookie: u.cookie });
    assert.equal(r.status, 200);
    const stored = s.rows("SELECT t.secret, s.token_hash FROM two_factor t JOIN sessions s ON s.user_id = t.user_id JOIN users u ON u.id = t.user_id WHERE u.email = 'export@example.org'")[0];
    const hashes = s.rows("SELECT code_hash FROM recovery_codes r JOIN users u ON u.id = r.user_id WHERE u.email = 'export@example.org'").map((x) => x.code_hash);
    for (const secretText of [u.secret, stored.secret, stored.token_hash, readCookie(u.cookie).values.session_id, ...u.codes, ...hashes]) {
      assert.ok(!r.body.includes(secretText), secretText);
    }
    const doc = JSON.parse(r.body);
    for (const key of ['sessions', 'two_factor', 'recovery_codes']) assert.ok(!(key in doc), key);
    assert.ok(!/secret|session|recovery|totp/i.test(JSON.stringify(Object.keys(doc.user))));
  });
});
