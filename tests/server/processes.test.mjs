// Two server processes on one SQLite file, as behind one proxy: what one
// process keeps in memory (session lookups, the dashboard's figures) never
// outlives a change made through the other, and the sign-in throttle counts
// in the database, across processes and restarts.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { startServer, freePort, tempDir, register, cookiePair } from './harness.mjs';

const secret = 'two-processes-share-this-secret-of-32-bytes';
const configFor = (port) => `server:\n  port: ${port}\nsession:\n  secret: ${secret}\n`;

describe('two processes on one database', () => {
  let a, b;
  const dir = tempDir();
  const startA = async () => {
    const port = await freePort();
    return startServer({ port, dir, config: configFor(port) });
  };
  before(async () => {
    a = await startA();
    const port = await freePort();
    b = await startServer({ port, config: configFor(port), env: { 'DATABASE.PATH': a.dbFile } });
  });
  after(async () => {
    await b?.stop();
    await a?.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  const signedIn = async (server, cookie) => (await server.request('GET', '/settings', { cookie })).status === 200;

  test('a session ended through one process is refused by the other at once', async () => {
    const cookie = await register(a, { email: 'beide@example.com' });
    const phone = await a.request('POST', '/login', { body: { email: 'beide@example.com', password: 'secret123' } });
    const other = cookiePair(phone.setCookies[0]);
    // Twice each: the second answer comes from what the process kept.
    for (let i = 0; i < 2; i++) {
      assert.equal(await signedIn(b, cookie), true);
      assert.equal(await signedIn(b, other), true);
    }
    assert.equal((await a.request('POST', '/logout', { cookie })).status, 303);
    assert.equal(await signedIn(b, cookie), false, 'logged out through the other process');
    assert.equal(await signedIn(b, other), true, 'the other session stays');
    const ended = await b.request('POST', '/profile/sessions/delete-others', { cookie: other });
    assert.equal(ended.headers.location, '/profile?success=sessions_ended');
  });

  test('the dashboard figures one process kept are not served after a change through the other', async () => {
    const cookie = await register(a, { email: 'zahlen@example.com' });
    const today = new Date().toISOString().slice(0, 10);
    assert.equal((await b.request('GET', '/', { cookie })).status, 200);  // keeps the figures
    const created = await a.request('POST', '/transactions', {
      cookie, body: { description: 'Gehalt', amount: '1234', type: 'income', date: today },
    });
    assert.equal(created.status, 303);
    const d = JSON.parse((await b.request('GET', '/api/dashboard-data', { cookie })).body);
    assert.deepEqual(d.recent_transactions.map((t) => t.description), ['Gehalt']);
  });

  test('failed sign-ins count across both processes and a restart', async () => {
    await register(a, { email: 'ziel@example.com', password: 'richtig123' });
    const signIn = (server, password) => server.request('POST', '/login', { body: { email: 'ziel@example.com', password } });
    for (let i = 0; i < 10; i++) {
      assert.equal((await signIn(i % 2 ? a : b, 'falsch')).headers.location, '/login?error=invalid');
    }
    assert.equal((await signIn(b, 'richtig123')).headers.location, '/login?error=throttled');
    await a.stop();
    a = await startA();
    assert.equal((await signIn(a, 'richtig123')).headers.location, '/login?error=throttled');
  });
});
