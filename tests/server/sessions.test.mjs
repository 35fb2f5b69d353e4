// Session records: every sign-in makes one, a request is signed in only while
// its record exists, and the profile lists and ends them.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, register, cookiePair } from './harness.mjs';
import { readCookie, signCookie, secretOf, sha256 } from './session_cookie.mjs';

let s;
before(async () => {
  s = await startServer();
});
after(async () => s.stop());

const FIREFOX = 'Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0';
const IPHONE = 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Mobile/15E148 Safari/604.1';

async function login(email, password, { userAgent = FIREFOX, localAddress } = {}) {
  const r = await s.request('POST', '/login', { body: { email, password }, headers: { 'User-Agent': userAgent }, localAddress });
  assert.equal(r.headers.location, '/', `login of ${email}`);
  return cookiePair(r.setCookies[0]);
}
const signedIn = async (cookie) => (await s.request('GET', '/accounts', { cookie })).status === 200;
const sessionRows = (email) => s.rows(`SELECT s.* FROM sessions s JOIN users u ON u.id = s.user_id WHERE u.email = '${email}' ORDER BY s.id`);

describe('the record of a sign-in', () => {
  test('registration and login each make one; only the SHA-256 of the id is stored', async () => {
    const cookie = await register(s, { email: 'rec@example.org', password: 'geheim123' });
    // Header texts go out as Latin-1: these are the UTF-8 bytes of 150 "ä" and an "x".
    const utf8Agent = Buffer.from(`${'ä'.repeat(150)}x`).toString('latin1');
    const second = await login('rec@example.org', 'geheim123', { userAgent: utf8Agent });
    const rows = sessionRows('rec@example.org');
    assert.equal(rows.length, 2);
    const tokens = [cookie, second].map((c) => readCookie(c).values.session_id);
    for (const [i, token] of tokens.entries()) {
      assert.ok(Buffer.from(token, 'base64url').length >= 16, 'at least 128 random bits');
      assert.equal(rows[i].token_hash, sha256(token));
      assert.ok(!JSON.stringify(s.rows('SELECT * FROM sessions')).includes(token), 'the id itself is nowhere');
    }
    assert.equal(rows[1].client_address, '127.0.0.1');
    // 200 bytes of User-Agent, cut before a character that would not fit whole.
    assert.equal(rows[1].user_agent, 'ä'.repeat(100));
    assert.equal(rows[0].created_at, rows[0].last_used_at);
    assert.match(rows[0].last_used_at, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\+00:00$/);
  });

  test('a signed cookie without a session id, or naming another user, does not sign in', async () => {
    const cookie = await register(s, { email: 'old@example.org' });
    const { values } = readCookie(cookie);
    assert.ok(await signedIn(signCookie(secretOf(s), 'user-session', values)), 'the same values re-signed');
    const withoutId = { user_id: values.user_id, user_name: values.user_name };
    assert.equal(await signedIn(signCookie(secretOf(s), 'user-session', withoutId)), false);
    const other = await register(s, { email: 'other@example.org' });
    const wrongUser = { ...values, user_id: readCookie(other).values.user_id };
    assert.equal(await signedIn(signCookie(secretOf(s), 'user-session', wrongUser)), false);
  });

  test('the last use is written at most once a minute; 30 days unused ends the session', async () => {
    const cookie = await register(s, { email: 'idle@example.org' });
    const hash = sha256(readCookie(cookie).values.session_id);
    const ago = (seconds) => new Date(Date.now() - seconds * 1000).toISOString().replace('T', ' ').replace(/\.\d+Z$/, '+00:00');
    const recent = ago(30);
    s.db(`UPDATE sessions SET last_used_at = '${recent}' WHERE token_hash = '${hash}'`);
    assert.ok(await signedIn(cookie));
    assert.equal(s.rows(`SELECT last_used_at FROM sessions WHERE token_hash = '${hash}'`)[0].last_used_at, recent);
    const older = ago(90);
    s.db(`UPDATE sessions SET last_used_at = '${older}' WHERE token_hash = '${hash}'`);
    assert.ok(await signedIn(cookie));
    assert.ok(s.rows(`SELECT last_used_at FROM sessions WHERE token_hash = '${hash}'`)[0].last_used_at > older);

    s.db(`UPDATE sessions SET last_used_at = '${ago(30 * 86400 + 60)}' WHERE token_hash = '${hash}'`);
    assert.equal(await signedIn(cookie), false);
    assert.equal(s.rows(`SELECT * FROM sessions WHERE token_hash = '${hash}'`).length, 0);
  });

  test('POST /profile writes the cookie again with its first signing time', async () => {
    const cookie = await register(s, { email: 'renew@example.org' });
    const { values } = readCookie(cookie);
    const signedAt = Math.floor(Date.now() / 1000) - 29 * 86400;
    const old = signCookie(secretOf(s), 'user-session', values, signedAt);
    const r = await s.request('POST', '/profile', { cookie: old, body: { name: 'Neu', email: 'renew@example.org' } });
    assert.equal(r.headers.location, '/profile?success=profile_updated');
    const renewed = readCookie(cookiePair(r.setCookies[0]));
    assert.equal(renewed.time, signedAt, 'not a fresh time: the cookie still ends 30 days after sign-in');
    assert.equal(renewed.values.user_name, 'Neu');
    assert.equal(renewed.values.session_id, values.session_id);
  });
});

describe('signed-in devices on /profile', () => {
  test('each session with browser, address and last use; "Dieses Gerät" on the current one', async () => {
    await register(s, { email: 'dev@example.org', password: 'geheim123' });
    const phone = await login('dev@example.org', 'geheim123', { userAgent: IPHONE, localAddress: '127.0.0.2' });
    const laptop = await login('dev@example.org', 'geheim123');
    const page = (await s.request('GET', '/profile', { cookie: laptop })).body;
    assert.ok(page.includes('Angemeldete Geräte'));
    assert.ok(page.includes('Safari unter iOS'));
    assert.ok(page.includes('127.0.0.2 · zuletzt'));
    assert.match(page, /Firefox unter Linux<\/p>\n<p class="text-sm text-gray-500">127\.0\.0\.1 · zuletzt \d\d\.\d\d\.\d{4} \d\d:\d\d<\/p>\n<\/div>\n<span[^>]*>Dieses Gerät<\/span>/);
    const ids = sessionRows('dev@example.org').map((r) => r.id);
    assert.equal(ids.length, 3);
    // Buttons for the two others, none for the current one.
    const current = ids[2];
    for (const id of ids.slice(0, 2)) assert.ok(page.includes(`action="/profile/sessions/${id}/delete"`));
    assert.ok(!page.includes(`action="/profile/sessions/${current}/delete"`));
    assert.ok(page.includes('Überall sonst abmelden'));

    const phoneId = ids[1];
    const ended = await s.request('POST', `/profile/sessions/${phoneId}/delete`, { cookie: laptop });
    assert.equal(ended.headers.location, '/profile?success=session_ended');
    assert.ok((await s.request('GET', '/profile?success=session_ended', { cookie: laptop })).body.includes('Das Gerät wurde abgemeldet.'));
    assert.equal(await signedIn(phone), false);
    assert.ok(await signedIn(laptop));
  });

  test('a bad id, another user\'s or the current session\'s: not_found, nothing ends', async () => {
    await register(s, { email: 'mine@example.org', password: 'geheim123' });
    const other = await register(s, { email: 'theirs@example.org' });
    const mine = await login('mine@example.org', 'geheim123');
    const [first, current] = sessionRows('mine@example.org').map((r) => r.id);
    const theirs = sessionRows('theirs@example.org')[0].id;
    for (const id of ['abc', '0', '-1', '99999999', String(theirs), String(current), `${first}x`]) {
      const r = await s.request('POST', `/profile/sessions/${id}/delete`, { cookie: mine });
      assert.equal(r.headers.location, '/profile?error=not_found', id);
    }
    assert.equal(sessionRows('mine@example.org').length, 2);
    assert.ok(await signedIn(other));
    assert.ok(await signedIn(mine));
    assert.ok((await s.request('GET', '/profile?error=not_found', { cookie: mine })).body.includes('Der Eintrag wurde nicht gefunden.'));
  });

  test('"Überall sonst abmelden" ends every other session of the user only', async () => {
    const first = await register(s, { email: 'many@example.org', password: 'geheim123' });
    const second = await login('many@example.org', 'geheim123');
    const other = await register(s, { email: 'bystander@example.org' });
    const here = await login('many@example.org', 'geheim123');
    const r = await s.request('POST', '/profile/sessions/delete-others', { cookie: here });
    assert.equal(r.headers.location, '/profile?success=sessions_ended');
    assert.ok((await s.request('GET', '/profile?success=sessions_ended', { cookie: here })).body.includes('Alle anderen Geräte wurden abgemeldet.'));
    assert.deepEqual([await signedIn(first), await signedIn(second), await signedIn(here), await signedIn(other)], [false, false, true, true]);
  });

  test('the routes need a session', async () => {
    for (const path of ['/profile/sessions/1/delete', '/profile/sessions/delete-others']) {
      assert.equal((await s.request('POST', path)).headers.location, '/login?error=required');
    }
  });
});

describe('a password change', () => {
  test('ends every other session; the current one stays', async () => {
    const here = await register(s, { email: 'pw@example.org', password: 'altes-passwort' });
    const laptop = await login('pw@example.org', 'altes-passwort');
    const r = await s.request('POST', '/profile/password', { cookie: here, body: { current_password: 'altes-passwort', password: 'neues-passwort', password_confirm: 'neues-passwort' } });
    assert.equal(r.headers.location, '/profile?success=password_changed');
    assert.equal(await signedIn(laptop), false);
    assert.ok(await signedIn(here));
    assert.equal(sessionRows('pw@example.org').length, 1);
  });
});
