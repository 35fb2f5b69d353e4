// Two server processes on one database, as behind one proxy: what one
// process keeps in memory (session lookups, the dashboard's figures) never
// outlives a change made through the other, the sign-in throttle counts in
// the database, across processes and restarts, and the work that must
// happen once per user (booking due rules, an import's de-duplication) does
// so when both processes run it at the same moment.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { startServer, freePort, tempDir, register, cookiePair, sameDatabaseEnv, fakeClock, sqliteOnly } from './harness.mjs';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);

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
    b = await startServer({ port, config: configFor(port), env: sameDatabaseEnv(a) });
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

describe('two processes running the same once-only work at once', () => {
  let a, b, cookie, user;
  before(async () => {
    // Both on one wall clock, so both see the same dates due.
    const clock = fakeClock('2026-03-15 12:00:00');
    const portA = await freePort();
    a = await startServer({ port: portA, config: configFor(portA), env: clock });
    const portB = await freePort();
    b = await startServer({ port: portB, config: configFor(portB), env: { ...clock, ...sameDatabaseEnv(a) } });
    cookie = await register(a, { email: 'einmal@example.com' });
    user = a.db("SELECT id FROM users WHERE email = 'einmal@example.com'").trim();
  });
  after(async () => {
    await b?.stop();
    await a?.stop();
  });

  // Eight requests to each process, all sent before any answer came.
  const atOnce = (send) => Promise.all(Array.from({ length: 16 }, (_, i) => send(i % 2 ? a : b, i)));

  test('due rules loaded through both processes book every date once', async () => {
    const rules = [];
    for (let i = 0; i < 4; i++) {
      const r = await a.request('POST', '/transactions/recurring', {
        cookie, body: { description: `Täglich ${i}`, amount: '10', type: 'expense', interval: 'daily', start_date: '2025-03-15' },
      });
      assert.equal(r.headers.location, '/transactions?success=recurring_created');
      rules.push(Number(a.db('SELECT max(id) FROM recurrence_rules').trim()));
    }
    assert.equal(a.db(`SELECT count(*) FROM transactions WHERE user_id = ${user}`).trim(), '0');
    const targets = ['/', '/api/dashboard-data', '/transactions'];
    const answers = await atOnce((server, i) => server.request('GET', targets[i % 3], { cookie }));
    assert.deepEqual(answers.map((r) => r.status), Array(16).fill(200));
    // 2025-03-15 to 2026-03-15, both included.
    const expected = Array.from({ length: 366 }, (_, d) =>
      `${new Date(Date.UTC(2025, 2, 15 + d)).toISOString().slice(0, 10)} 00:00:00+00:00`);
    for (const rule of rules) {
      const dates = a.rows(`SELECT date FROM transactions WHERE recurrence_rule_id = ${rule} ORDER BY date, id`).map((r) => r.date);
      assert.deepEqual(dates, expected, `rule ${rule}`);
    }
  });

  test('one statement imported through both processes at once books each entry once', async () => {
    a.db(`INSERT INTO bank_accounts (user_id, name, bank, account_type) VALUES (${user}, 'Giro', 'Bank', 'checking')`);
    const account = a.db(`SELECT max(id) FROM bank_accounts WHERE user_id = ${user}`).trim();
    const entries = 40;
    const lines = ['Buchungstag;Auftraggeber / Begünstigter;Buchungstext;Betrag'];
    for (let i = 1; i <= entries; i++) {
      lines.push(`${String((i % 28) + 1).padStart(2, '0')}.02.2026;Laden ${i};Einkauf ${i};-${i},50`);
    }
    const boundary = 'zwei-prozesse';
    const body = Buffer.from(
      `--${boundary}\r\nContent-Disposition: form-data; name="bank_account_id"\r\n\r\n${account}\r\n` +
        `--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="umsatz.csv"\r\n` +
        `Content-Type: text/csv\r\n\r\n${lines.join('\r\n')}\r\n--${boundary}--\r\n`);
    const headers = { 'Content-Type': `multipart/form-data; boundary=${boundary}` };
    const answers = await atOnce((server) => server.request('POST', '/transactions/import', { cookie, body, headers }));
    const counts = answers.map((r) => {
      const m = r.headers.location?.match(/^\/transactions\?success=imported&count=(\d+)&skipped=(\d+)&/);
      assert.ok(m, `answer ${r.status} ${r.headers.location}`);
      return [Number(m[1]), Number(m[2])];
    });
    // Every answer saw each entry once: booked by it, or skipped as booked.
    assert.deepEqual(counts.map(([count, skipped]) => count + skipped), Array(16).fill(entries));
    assert.equal(counts.reduce((sum, [count]) => sum + count, 0), entries);
    const rows = a.rows(`SELECT description, count(*) AS n FROM transactions WHERE bank_account_id = ${account} GROUP BY description`);
    assert.equal(rows.length, entries);
    assert.deepEqual(rows.filter((r) => Number(r.n) !== 1), []);
  });
});

// Another program (the sqlite3 shell, the backup script) opening and closing
// the file while signed-in requests write must find the server's locks on
// the shared index in place: were they lost, that program would take itself
// for the file's first user and start the index afresh under the server
// (which then read past the file's end and was killed).
test('a signed-in server outlives other programs opening its file while it writes', { skip: sqliteOnly }, async () => {
  const s = await startServer();
  try {
    const cookie = await register(s);
    let stop = false;
    let created = 0;
    const writer = async (w) => {
      for (let i = 0; !stop; i++) {
        const r = await s.request('POST', '/transactions', {
          cookie,
          body: { description: `w${w}-${i}`, amount: '1,50', type: 'expense', date: '2026-01-02' },
        });
        assert.equal(r.headers.location, '/transactions?success=transaction_created');
        created++;
      }
    };
    const writers = Array.from({ length: 4 }, (_, w) => writer(w));
    for (let i = 0; i < 10; i++) {
      await run('sqlite3', ['-batch', s.dbFile, 'SELECT count(*) FROM transactions']);
    }
    stop = true;
    await Promise.all(writers);
    assert.equal(s.proc.signalCode, null);
    assert.equal(s.db('SELECT count(*) FROM transactions').trim(), String(created));
  } finally {
    await s.stop();
  }
});
