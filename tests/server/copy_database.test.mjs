// `talerwerk copy-database --to URL`: a populated SQLite file moved into an
// empty PostgreSQL database, then read back through a server on it; a target
// that holds a row is refused. Needs the test cluster (the PostgreSQL run).
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  startServer, register, freePort, tempDir, runCommand, scratchPostgres, onPostgres, sqlite, sqliteRows,
} from './harness.mjs';

const noCluster = !onPostgres && 'needs the PostgreSQL test cluster (TALERWERK_TEST_DATABASE_URL)';
const secret = 'copy-test-secret-of-32-bytes-or-more';
const configFor = (port) => `server:\n  port: ${port}\nsession:\n  secret: ${secret}\n`;
const onSqlite = { 'DATABASE.TYPE': 'sqlite' };

// The server's calendar day `back` days before today (the harness runs it in Europe/Berlin).
function day(back = 0) {
  const at = new Date(Date.now() - back * 86400000);
  return new Intl.DateTimeFormat('en-CA', { timeZone: process.env.TZ ?? 'Europe/Berlin' }).format(at);
}

// What a user sees, page by page and figure by figure.
const views = [
  '/', '/api/dashboard-data', '/transactions', '/transactions?q=Miete', '/accounts', '/categories',
  '/reports', '/api/reports', '/profile', '/settings/export.json', '/settings/export/transactions.csv',
];

async function snapshot(server, cookie) {
  const out = {};
  for (const view of views) {
    const r = await server.request('GET', view, { cookie });
    assert.equal(r.status, 200, `${view}: ${(server.stdout() + server.stderr()).slice(-3000)}`);
    out[view] = r.body;
  }
  return out;
}

const copy = (dir, url) => runCommand(['copy-database', '--to', url], { dir });

describe('copy-database into an empty PostgreSQL database', { skip: noCluster }, () => {
  let dir, cookie, target, before_, tables;
  const counts = (rowsOf) => Object.fromEntries(tables.map((t) => [t, Number(rowsOf(`SELECT count(*) AS n FROM ${t}`)[0].n)]));
  const fileCounts = () => counts((sql) => sqliteRows(path.join(dir, 'data.db'), sql));

  before(async () => {
    dir = tempDir();
    const port = await freePort();
    const s = await startServer({ dir, port, config: configFor(port), env: onSqlite });
    try {
      const post = (target_, body) => s.request('POST', target_, { cookie, body });
      cookie = await register(s, { name: 'Kopie <&>', email: 'kopie@example.org' });
      await register(s, { name: 'Andere', email: 'andere@example.org' });
      await post('/accounts/bank', { name: 'Giro', bank_name: 'Bank', account_type: 'checking', balance: '1.000,50' });
      await post('/accounts/bank', { name: 'Spar', bank_name: 'Bank', account_type: 'savings', balance: '0' });
      await post('/accounts/depot', { name: 'Depot', broker_name: 'Broker', depot_number: '7', total_value: '2500' });
      await post('/categories', { name: 'Wohnen', monthly_budget: '900' });
      await post('/categories', { name: 'Essen' });
      const [giro, spar] = sqlite(path.join(dir, 'data.db'), 'SELECT id FROM bank_accounts ORDER BY id').trim().split('\n');
      const [wohnen, essen] = sqlite(path.join(dir, 'data.db'), 'SELECT id FROM categories ORDER BY id').trim().split('\n');
      await post(`/categories/${essen}/rules`, { pattern: 'Bäcker', bank_account_id: giro });
      const made = [
        { description: 'Miete', amount: '850', type: 'expense', date: day(3), category_id: wohnen, bank_account_id: giro },
        { description: 'Gehalt', amount: '3.200,00', type: 'income', date: day(10), bank_account_id: giro },
        { description: 'Bäcker', amount: '4,35', type: 'expense', date: day(1), category_id: essen, bank_account_id: giro },
        { description: 'Irrtum', amount: '1', type: 'expense', date: day(2) },
      ];
      for (const t of made) assert.equal((await post('/transactions', t)).status, 303);
      await post('/transfers', { from_account_id: giro, to_account_id: spar, amount: '200', date: day(4), description: 'Sparrate' });
      await post('/transactions/recurring', { description: 'Abo', amount: '9,99', type: 'expense', interval: 'daily', start_date: day(5), category_id: essen, bank_account_id: giro });
      // The last id is deleted: the target must not give it again.
      const last = sqlite(path.join(dir, 'data.db'), "SELECT id FROM transactions WHERE description = 'Irrtum'").trim();
      assert.equal((await s.request('DELETE', `/transactions/${last}`, { cookie })).status, 200);
      // A value the file may hold from older versions or other programs: a
      // time as Unix seconds.
      sqlite(path.join(dir, 'data.db'), "UPDATE transactions SET created_at = 1767225600 WHERE description = 'Gehalt'");
      sqlite(path.join(dir, 'data.db'), "UPDATE categories SET updated_at = 1767225600 WHERE name = 'Essen'");
      before_ = await snapshot(s, cookie);
    } finally {
      await s.stop();
    }
    target = scratchPostgres();
  });
  after(() => {
    target?.drop();
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  test('every row is copied, and a server on the copy shows the same pages and figures', async () => {
    const done = await copy(dir, target.url);
    assert.equal(done.code, 0, done.stderr);
    // The target's tables are the schema's.
    tables = target.rows('SELECT table_name FROM information_schema.tables WHERE table_schema = current_schema()').map((r) => r.table_name);
    const inFile = fileCounts();
    const total = Object.values(inFile).reduce((a, b) => a + b, 0);
    assert.equal(done.stdout, `Kopiert: ${total} Zeilen aus ${tables.length} Tabellen.\n`);
    assert.deepEqual(counts(target.rows), inFile);
    // The triggers that keep the kept balances and sums honest are on again.
    assert.equal(target.db("SELECT count(*) FROM pg_trigger WHERE NOT tgisinternal AND tgenabled = 'D'").trim(), '0');
    assert.notEqual(target.db('SELECT count(*) FROM pg_trigger WHERE NOT tgisinternal').trim(), '0');
    assert.ok(inFile.transactions >= 8 && inFile.sessions === 2 && inFile.budgets === 1, JSON.stringify(inFile));

    const port = await freePort();
    const pg = await startServer({
      dir: tempDir(), port, config: configFor(port),
      env: { 'DATABASE.TYPE': 'postgres', 'DATABASE.URL': target.url },
    });
    try {
      // The session came along: the same cookie signs in.
      const after_ = await snapshot(pg, cookie);
      for (const view of views) assert.equal(after_[view], before_[view], view);
      // The file's odd values were read as the server reads them.
      const exported = JSON.parse(before_['/settings/export.json']);
      assert.equal(exported.categories.find((c) => c.name === 'Essen').updated_at, '2026-01-01T00:00:00Z');
      assert.ok(exported.transactions.some((t) => t.description === 'Abo'), 'the rule was booked');

      // Each identity goes on past the copied ids, past the deleted last one too.
      const fileSequence = Number(sqlite(path.join(dir, 'data.db'), "SELECT seq FROM sqlite_sequence WHERE name = 'transactions'").trim());
      const r = await pg.request('POST', '/transactions', { cookie, body: { description: 'Neu', amount: '5', type: 'expense', date: day(0) } });
      assert.equal(r.headers.location, '/transactions?success=transaction_created');
      assert.equal(Number(target.db("SELECT id FROM transactions WHERE description = 'Neu'").trim()), fileSequence + 1);
      assert.equal((await pg.request('POST', '/categories', { cookie, body: { name: 'Neu' } })).status, 303);
      assert.equal(target.db("SELECT count(*) FROM categories WHERE name = 'Neu'").trim(), '1');
    } finally {
      await pg.stop();
      fs.rmSync(pg.dir, { recursive: true, force: true });
    }
  });

  test('a target that holds any row is refused, and nothing is written', async () => {
    // The copy above filled it.
    const held = counts(target.rows);
    const again = await copy(dir, target.url);
    assert.deepEqual([again.code, again.stdout, again.stderr], [1, '', 'Die Zieldatenbank ist nicht leer.\n']);
    assert.deepEqual(counts(target.rows), held);

    // Tables made and empty, then one row in a table far down the schema.
    const other = scratchPostgres();
    try {
      const empty = tempDir();
      try {
        fs.writeFileSync(path.join(empty, 'data.db'), '');
        const nothing = await copy(empty, other.url);
        assert.equal(nothing.code, 0, nothing.stderr);
        assert.match(nothing.stdout, /^Kopiert: 0 Zeilen aus \d+ Tabellen\.\n$/);
      } finally {
        fs.rmSync(empty, { recursive: true, force: true });
      }
      other.db("INSERT INTO recovery_codes (user_id, code_hash) VALUES (1, 'x')");
      const refused = await copy(dir, other.url);
      assert.deepEqual([refused.code, refused.stderr], [1, 'Die Zieldatenbank ist nicht leer.\n']);
      assert.equal(other.db('SELECT count(*) FROM users').trim(), '0');
      assert.equal(other.db('SELECT count(*) FROM transactions').trim(), '0');
    } finally {
      other.drop();
    }
  });
});

describe('copy-database refuses before it touches anything', () => {
  const cases = [
    { what: 'without --to', args: ['copy-database'], code: 2, stderr: /talerwerk copy-database --to URL/ },
    { what: 'with an empty --to', args: ['copy-database', '--to='], code: 2, stderr: /talerwerk copy-database --to URL/ },
    { what: 'a missing file', args: ['copy-database', '--to', 'host=/nonexistent'], code: 1, stderr: /^Die Datei aus database\.path gibt es nicht: \.\/data\.db\n$/ },
    {
      what: 'a configured PostgreSQL source', args: ['copy-database', '--to', 'host=/nonexistent'], code: 1,
      env: { 'DATABASE.TYPE': 'postgres', 'DATABASE.URL': 'host=/nonexistent', 'SESSION.SECRET': secret },
      stderr: /^copy-database kopiert aus der SQLite-Datei: /,
    },
  ];
  for (const c of cases) {
    test(c.what, async () => {
      const dir = tempDir();
      try {
        const r = await runCommand(c.args, { dir, env: c.env });
        assert.equal(r.code, c.code, r.stderr);
        assert.match(r.stderr, c.stderr);
        assert.equal(r.stdout, '');
        // The missing file is not made.
        assert.ok(!fs.existsSync(path.join(dir, 'data.db')));
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    });
  }
});
