// The transactions list through the real server: every filter parameter
// alone, combined, with bad values and with another user's ids; the count
// and sums of the filtered set; pages of 50 with their links, deep pages
// among transfers; the filtered CSV export; and POST /transactions/bulk.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, register, sqliteOnly, onPostgres } from './harness.mjs';

let s;
let alice;
let ids; // the rows' ids by name
const sql = (text) => s.db(text).trim();
const get = async (query, cookie = alice) => {
  const r = await s.request('GET', `/transactions${query ? `?${query}` : ''}`, { cookie });
  assert.equal(r.status, 200, query);
  return r.body;
};
// The rows of a page in their order: transactions "R…", transfers "T…".
const listed = (body) => [...body.matchAll(/(?:>|🔁 )([RT]\d\d)\b/g)].map((m) => m[1]);
const countLine = (body) => body.match(/id="filter-count">([^<]*)</)[1];
const totalsLine = (body) => body.match(/id="filter-totals">(.*?)<\/span><\/p>/)[1].replace(/<[^>]*>/g, '');

before(async () => {
  s = await startServer({ env: { 'RECURRENCE.BOOKING': 'false' } });
  alice = await register(s, { name: 'Alice', email: 'alice@example.com' });
  await register(s, { name: 'Bob', email: 'bob@example.com' });
  const a = sql("SELECT id FROM users WHERE email = 'alice@example.com'");
  const b = sql("SELECT id FROM users WHERE email = 'bob@example.com'");
  sql(`INSERT INTO categories (user_id, name, icon) VALUES (${a}, 'Essen', '🍔'), (${a}, 'Miete', '🏠'), (${b}, 'Fremd', '👀')`);
  sql(`INSERT INTO bank_accounts (user_id, name, bank, account_type) VALUES (${a}, 'Giro', 'B', 'checking'), (${a}, 'Spar', 'B', 'savings'), (${b}, 'Bobs', 'B', 'checking')`);
  const one = (table, name) => sql(`SELECT id FROM ${table} WHERE name = '${name}'`);
  ids = { essen: one('categories', 'Essen'), miete: one('categories', 'Miete'), fremd: one('categories', 'Fremd'),
    giro: one('bank_accounts', 'Giro'), spar: one('bank_accounts', 'Spar'), bobs: one('bank_accounts', 'Bobs') };
  // R05 is stored as 10 January 23:30 UTC: in Berlin it is the 11th.
  sql(`INSERT INTO transactions (user_id, amount, description, type, date, category_id, bank_account_id, created_at) VALUES
    (${a}, 12.5, 'R01 REWE Einkauf Berlin', 'expense', '2025-03-01 00:00:00+00:00', ${ids.essen}, ${ids.giro}, '2025-03-01 10:00:00+00:00'),
    (${a}, 2500, 'R02 Gehalt März', 'income', '2025-03-28 00:00:00+00:00', NULL, ${ids.giro}, '2025-03-28 10:00:00+00:00'),
    (${a}, 800, 'R03 Miete April', 'expense', '2025-04-01 00:00:00+00:00', ${ids.miete}, ${ids.spar}, '2025-04-01 10:00:00+00:00'),
    (${a}, 30, 'R04 ÄRZTE 100%_rabatt\\x', 'expense', '2025-02-15 00:00:00+00:00', NULL, NULL, '2025-02-15 10:00:00+00:00'),
    (${a}, 5, 'R05 rewe to go', 'expense', '2025-01-10 23:30:00+00:00', NULL, NULL, '2025-01-10 23:30:00+00:00'),
    (${b}, 1, 'R99 bob rewe', 'income', '2025-03-02 00:00:00+00:00', ${ids.fremd}, ${ids.bobs}, '2025-03-02 10:00:00+00:00')`);
  sql(`INSERT INTO transfers (user_id, from_account_id, to_account_id, amount, date, description, created_at) VALUES
    (${a}, ${ids.giro}, ${ids.spar}, 100, '2025-03-15 00:00:00+00:00', 'T01 Sparen', '2025-03-15 10:00:00+00:00'),
    (${a}, ${ids.spar}, ${ids.giro}, 50, '2025-02-01 00:00:00+00:00', 'T02', '2025-02-01 10:00:00+00:00'),
    (${b}, ${ids.bobs}, ${ids.bobs}, 7, '2025-03-03 00:00:00+00:00', 'T99 bobs', '2025-03-03 10:00:00+00:00')`);
});
after(() => s.stop());

describe('filter parameters', () => {
  const all = ['R03', 'R02', 'T01', 'R01', 'R04', 'T02', 'R05'];
  const cases = () => [
    ['', all],
    // q: every word as any part, case folded for A–Z and umlauts, wildcards as themselves
    ['q=rewe', ['R01', 'R05']],
    ['q=REWE+berlin', ['R01']],
    ['q=berlin+rewe+zzz', []],
    ['q=%C3%A4rzte', ['R04']],
    ['q=100%25_', ['R04']],
    ['q=%25', ['R04']],
    ['q=_', ['R04']],
    ['q=%5C', ['R04']],
    ['q=re', ['T01', 'R01', 'R05']], // shorter than the index's trigrams
    ['q=sparen', ['T01']],
    ['q=+++', all], // blanks only: no words
    [`q=${'rewe'.repeat(126)}`, all], // over 500 bytes: ignored
    // from, to: local days compared as instants, inclusive
    ['from=2025-03-01&to=2025-03-31', ['R02', 'T01', 'R01']],
    ['from=2025-01-11&to=2025-01-11', ['R05']],
    ['from=2025-01-10&to=2025-01-10', []],
    ['from=2025-03-28', ['R03', 'R02']],
    ['to=2025-02-01', ['T02', 'R05']],
    ['from=2025-04-01&to=2025-03-01', []],
    ['from=2025-02-30', all],
    ['from=1.3.2025&to=gestern', all],
    // category: the user's, "none", another user's (ignored)
    [`category=${ids.essen}`, ['R01']],
    ['category=none', ['R02', 'R04', 'R05']],
    [`category=${ids.fremd}`, all],
    ['category=999999', all],
    ['category=abc', all],
    // account: its transfers in and out too; "none" without transfers
    [`account=${ids.giro}`, ['R02', 'T01', 'R01', 'T02']],
    ['account=none', ['R04', 'R05']],
    [`account=${ids.bobs}`, all],
    // type
    ['type=income', ['R02']],
    ['type=expense', ['R03', 'R01', 'R04', 'R05']],
    ['type=transfer', ['T01', 'T02']],
    ['type=Income', all],
    // min, max: the stored amount, German or English form, transfers too
    ['min=100', ['R03', 'R02', 'T01']],
    ['min=2.500,00', ['R02']],
    ['max=12,50', ['R01', 'R05']],
    ['min=30&max=100.00', ['T01', 'R04', 'T02']],
    ['min=abc&max=1e3', all],
    // combined
    ['q=rewe&from=2025-03-01', ['R01']],
    [`category=${ids.essen}&account=${ids.giro}`, ['R01']],
    [`category=${ids.essen}&account=${ids.spar}`, []],
    [`account=${ids.giro}&type=transfer`, ['T01', 'T02']],
    [`account=${ids.spar}&min=60`, ['R03', 'T01']],
    [`category=none&type=transfer`, []],
    ['q=rewe&type=income', []],
    [`account=${ids.giro}&q=sparen&from=2025-03-15&to=2025-03-15`, ['T01']],
  ];

  test('each filter alone, combined and with bad values lists exactly its rows, newest first', async () => {
    for (const [query, expected] of cases()) {
      const body = await get(query);
      assert.deepEqual(listed(body), expected, query);
      const n = expected.length;
      assert.equal(countLine(body), n === 1 ? '1 Transaktion' : `${n} Transaktionen`, query);
      assert.ok(!body.includes('R99') && !body.includes('T99'), `another user's rows stay out: ${query}`);
      if (n === 0) {
        assert.ok(body.includes('Keine Transaktionen gefunden.') && !body.includes('id="page-line"'), query);
      }
    }
  });

  test('the count and sums hold the whole filtered set, transfers in none of the sums', async () => {
    const totals = [
      ['', 'Einnahmen 2.500,00 € · Ausgaben 847,50 € · Netto 1.652,50 €'],
      [`category=${ids.essen}`, 'Einnahmen 0,00 € · Ausgaben 12,50 € · Netto -12,50 €'],
      [`account=${ids.giro}`, 'Einnahmen 2.500,00 € · Ausgaben 12,50 € · Netto 2.487,50 €'],
      ['from=2025-01-11&to=2025-02-28', 'Einnahmen 0,00 € · Ausgaben 35,00 € · Netto -35,00 €'],
      ['type=transfer', 'Einnahmen 0,00 € · Ausgaben 0,00 € · Netto 0,00 €'],
      ['q=rewe&max=10', 'Einnahmen 0,00 € · Ausgaben 5,00 € · Netto -5,00 €'],
    ];
    for (const [query, expected] of totals) assert.equal(totalsLine(await get(query)), expected, query);
  });

  test('the form keeps the valid values, shows bad ones and foreign ids empty, and the export link carries the filter', async () => {
    const body = await get(`q=rewe+%22x&from=2025-03-01&to=bad&category=${ids.fremd}&account=${ids.giro}&type=expense&min=1,5&max=zz&page=2`);
    assert.ok(body.includes('name="q" value="rewe &#34;x"'));
    assert.ok(body.includes('name="from" value="2025-03-01"') && body.includes('name="to" value=""'));
    assert.ok(body.includes('name="category" class') && /name="category"[^]*?<option value="" selected>Alle<\/option>/.test(body));
    assert.ok(body.includes(`<option value="${ids.giro}" selected>Giro</option>`));
    assert.ok(body.includes('<option value="expense" selected>Ausgabe</option>'));
    assert.ok(body.includes('name="min" value="1,5"') && body.includes('name="max" value=""'));
    const exportLink = body.match(/id="filter-export" href="([^"]*)"/)[1];
    assert.equal(exportLink, `/settings/export/transactions.csv?q=rewe%20%22x&amp;from=2025-03-01&amp;account=${ids.giro}&amp;type=expense&amp;min=1%2C5`);
    assert.ok(body.includes('>Zurücksetzen</a>') && body.includes('href="/transactions" class'));
  });
});

describe('pages', () => {
  let p; // a server of its own: a user with 1,520 transactions and 30 transfers
  let cookie;
  let order; // every row's name in the list's order
  before(async () => {
    p = await startServer({ env: { 'RECURRENCE.BOOKING': 'false' } });
    cookie = await register(p, { name: 'Viele', email: 'viele@example.com' });
    const u = p.db("SELECT id FROM users WHERE email = 'viele@example.com'").trim();
    p.db(`INSERT INTO bank_accounts (user_id, name, bank, account_type) VALUES (${u}, 'A', 'B', 'checking'), (${u}, 'C', 'B', 'checking')`);
    // Days with many rows each, several written at the same moment.
    p.db(`WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1520)
      INSERT INTO transactions (user_id, amount, description, type, date, created_at)
      SELECT ${u}, i, printf('P%04d', i), CASE WHEN i % 3 = 0 THEN 'income' ELSE 'expense' END,
             printf('2025-%02d-%02d 00:00:00+00:00', 1 + i % 6, 1 + i % 28),
             printf('2025-07-01 10:%02d:00+00:00', i % 7) FROM n`);
    p.db(`WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30)
      INSERT INTO transfers (user_id, from_account_id, to_account_id, amount, date, description, created_at)
      SELECT ${u}, (SELECT min(id) FROM bank_accounts WHERE user_id = ${u}), (SELECT max(id) FROM bank_accounts WHERE user_id = ${u}),
             i, printf('2025-%02d-%02d 00:00:00+00:00', 1 + i % 6, 1 + i % 28), printf('Q%03d', i), printf('2025-07-01 10:%02d:00+00:00', i % 9) FROM n`);
    const rows = p.rows(`SELECT 0 AS kind, id, date, created_at, description FROM transactions UNION ALL
      SELECT 1, id, date, created_at, description FROM transfers`);
    const key = (r) => [r.date, r.created_at, String(r.id).padStart(10, '0'), r.kind];
    rows.sort((x, y) => {
      const [a, b] = [key(x), key(y)];
      for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return a[i] < b[i] ? 1 : -1;
      return 0;
    });
    order = rows.map((r) => r.description);
  });
  after(() => p.stop());
  const names = (body) => [...body.matchAll(/(?:>|🔁 )([PQ]\d{3,4})\b/g)].map((m) => m[1]);
  const page = async (query) => (await p.request('GET', `/transactions?${query}`, { cookie })).body;

  test('pages of 50 in the list order, deep ones too, with the links that keep the filter', async () => {
    for (const n of [1, 2, 20, 21, 25, 31]) {
      const body = await page(`page=${n}`);
      assert.deepEqual(names(body), order.slice((n - 1) * 50, n * 50), `page ${n}`);
      assert.ok(body.includes(`<span>Seite ${n} von 31</span>`), `page ${n}`);
      assert.equal(body.includes('>← Neuere</a>'), n > 1);
      assert.equal(body.includes('>Ältere →</a>'), n < 31);
    }
    assert.ok((await page('page=2')).includes('href="/transactions" rel="prev"'));
    assert.ok((await page('page=2')).includes('href="/transactions?page=3" rel="next"'));
    assert.equal(countLine(await page('')), '1.550 Transaktionen');
  });

  test('a filtered page keeps its filter in the links; past the end nothing, bad numbers the first page', async () => {
    const income = order.filter((name) => name.startsWith('P') && Number(name.slice(1)) % 3 === 0);
    const body = await page('type=income&page=3');
    assert.deepEqual(names(body), income.slice(100, 150));
    assert.ok(body.includes('href="/transactions?type=income&amp;page=4" rel="next"'));
    assert.ok(body.includes('href="/transactions?type=income&amp;page=2" rel="prev"'));
    assert.deepEqual(names(await page('type=income&page=11')), income.slice(500, 550));
    const beyond = await page('page=32');
    assert.deepEqual(names(beyond), []);
    assert.ok(beyond.includes('Keine Transaktionen gefunden.') && !beyond.includes('id="page-line"'));
    for (const bad of ['0', '-1', 'abc', '1.5', '']) assert.deepEqual(names(await page(`page=${bad}`)), order.slice(0, 50), bad);
    assert.deepEqual(names(await page('page=99999999999999999999')), []);
  });

  test('a search pages its hits of both kinds in the list order; its count and sums hold on every page, past the end too', async () => {
    const u = p.db("SELECT id FROM users WHERE email = 'viele@example.com'").trim();
    const money = (text) => text.replace(/\./g, '').replace(',', '.');
    // 100 transactions over two pages; 12 transactions and a transfer on one.
    for (const [word, pages] of [['P01', 3], ['010', 2]]) {
      const hits = order.filter((name) => name.includes(word));
      const sums = p.db(`SELECT printf('%.2f|%.2f', total(CASE WHEN type = 'income' THEN amount END), total(CASE WHEN type <> 'income' THEN amount END))
        FROM transactions WHERE user_id = ${u} AND instr(description, '${word}') > 0`).trim().split('|');
      for (let n = 1; n <= pages; n++) {
        const body = await page(`q=${word.toLowerCase()}&page=${n}`);
        assert.deepEqual(names(body), hits.slice((n - 1) * 50, n * 50), `${word} page ${n}`);
        assert.equal(countLine(body), `${hits.length} Transaktionen`, `${word} page ${n}`);
        const [, income, expenses] = totalsLine(body).match(/Einnahmen ([\d.,]+) € · Ausgaben ([\d.,]+) €/);
        assert.deepEqual([money(income), money(expenses)], sums, `${word} page ${n}`);
      }
    }
  });

  test('the running sums and the search index follow writes, and are made again when missing at start', async () => {
    const u = p.db("SELECT id FROM users WHERE email = 'viele@example.com'").trim();
    p.db(`UPDATE transactions SET description = 'Pneu Reifenwechsel', amount = 1000000, type = 'income' WHERE description = 'P0007'`);
    p.db(`DELETE FROM transactions WHERE description = 'P0008'`);
    const check = async () => {
      assert.equal(countLine(await page('')), '1.549 Transaktionen');
      assert.equal(countLine(await page('q=reifenwechsel')), '1 Transaktion');
      assert.equal(countLine(await page('q=P0008')), '0 Transaktionen');
      const expected = p.db(`SELECT printf('%.2f', total(amount)) FROM transactions WHERE user_id = ${u} AND type = 'income'`).trim();
      const shown = totalsLine(await page('')).match(/Einnahmen ([\d.,]+) €/)[1].replace(/\./g, '').replace(',', '.');
      assert.equal(shown, expected);
    };
    await check();
    // SQLite's index and sums: a file whose index and sums went missing (or
    // whose triggers were lost in a table rebuild) gets them made from the
    // table at the next start. PostgreSQL counts from the rows.
    if (onPostgres) return;
    p.db('DROP TRIGGER transactions_search_insert; DROP TABLE transactions_day_sums');
    const { dir, port } = p;
    await p.kill();
    // The same port keeps the same session secret, so the cookie stays valid.
    p = await startServer({ dir, port, env: { 'RECURRENCE.BOOKING': 'false' } });
    await check();
  });

  test('index and sums changed by another program while the server runs: reads count from the rows, the next write makes them again first and succeeds', { skip: sqliteOnly }, async () => {
    const u = p.db("SELECT id FROM users WHERE email = 'viele@example.com'").trim();
    const count = async (query) => Number(countLine(await page(query)).split(' ')[0].replace('.', ''));
    const day = 'from=2025-05-05&to=2025-05-05';
    const cases = [
      // A trigger left without its table failed every insert.
      ['DROP TABLE transactions_day_sums', false, 'Tagessummen'],
      ['DROP TABLE transactions_search', false, 'Suchindex'],
      // A trigger gone let the index or the sums fall behind the rows the
      // other program writes past it.
      ['DROP TRIGGER transactions_search_insert', true, 'Suchtrigger'],
      ['DROP TRIGGER transactions_sums_insert', true, 'Summentrigger'],
    ];
    for (const [damage, writesPast, word] of cases) {
      const [all, onDay] = [await count(''), await count(day)];
      p.db(damage);
      const past = writesPast ? 1 : 0;
      if (writesPast) {
        p.db(`INSERT INTO transactions (user_id, amount, description, type, date, created_at) VALUES
          (${u}, 3, 'Fremdprogramm ${word}', 'expense', '2025-05-05 00:00:00+00:00', '2025-07-01 10:00:00+00:00')`);
      }
      assert.deepEqual([await count(''), await count(day), await count(`q=${word}`)], [all + past, onDay + past, past], `${damage}: read`);
      const r = await p.request('POST', '/transactions', {
        cookie,
        body: [['amount', '7'], ['description', `Nachgetragen ${word}`], ['type', 'expense'], ['date', '2025-05-05']],
      });
      assert.equal(r.headers.location, '/transactions?success=transaction_created', damage);
      assert.deepEqual([await count(''), await count(day), await count(`q=${word}`), await count(`q=nachgetragen+${word}`)],
        [all + past + 1, onDay + past + 1, past + 1, 1], `${damage}: written`);
    }
  });
});

describe('bulk changes', () => {
  let b; // a server of its own
  let cookie;
  let mine; // [{id, description}] of the user's rows
  let foreign; // another user's transaction id
  let cats;
  before(async () => {
    b = await startServer({ env: { 'RECURRENCE.BOOKING': 'false' } });
    cookie = await register(b, { name: 'Bulk', email: 'bulk@example.com' });
    await register(b, { name: 'Other', email: 'other@example.com' });
    const u = b.db("SELECT id FROM users WHERE email = 'bulk@example.com'").trim();
    const o = b.db("SELECT id FROM users WHERE email = 'other@example.com'").trim();
    b.db(`INSERT INTO categories (user_id, name) VALUES (${u}, 'Mein'), (${o}, 'Fremd')`);
    cats = Object.fromEntries(b.rows('SELECT name, id FROM categories').map((r) => [r.name, String(r.id)]));
    b.db(`WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6)
      INSERT INTO transactions (user_id, amount, description, type, date) SELECT ${u}, i, 'B' || i, 'expense', '2025-03-0' || i || ' 00:00:00+00:00' FROM n`);
    b.db(`INSERT INTO transactions (user_id, amount, description, type, date, category_id) VALUES (${o}, 1, 'O1', 'expense', '2025-03-01 00:00:00+00:00', ${cats.Fremd})`);
    mine = b.rows(`SELECT id, description FROM transactions WHERE user_id = ${u} ORDER BY id`);
    foreign = b.db("SELECT id FROM transactions WHERE description = 'O1'").trim();
  });
  after(() => b.stop());
  const bulk = (pairs) => b.request('POST', '/transactions/bulk', { cookie, body: pairs });
  const categoryOf = (description) => b.db(`SELECT ifnull(category_id, 'NULL') FROM transactions WHERE description = '${description}'`).trim();

  test('categorize: the user\'s rows among the ids, counted; back to the filter and page with the message', async () => {
    const r = await bulk([['ids', mine[0].id], ['ids', mine[1].id], ['ids', foreign], ['ids', 'abc'], ['ids', mine[1].id],
      ['action', 'categorize'], ['category_id', cats.Mein], ['back', 'q=b&page=2&success=x&evil=1']]);
    assert.equal(r.status, 303);
    assert.equal(r.headers.location, '/transactions?q=b&page=2&success=bulk_updated&count=2');
    assert.equal(categoryOf('B1'), cats.Mein);
    assert.equal(categoryOf('B2'), cats.Mein);
    assert.equal(categoryOf('O1'), cats.Fremd, "another user's row is left alone");
    const page = await b.request('GET', '/transactions?success=bulk_updated&count=2', { cookie });
    assert.ok(page.body.includes('>2 Transaktionen geändert.</div>'));
    // Without a category: the rows lose theirs.
    const none = await bulk([['ids', mine[0].id], ['action', 'categorize'], ['category_id', '']]);
    assert.equal(none.headers.location, '/transactions?success=bulk_updated&count=1');
    assert.equal(categoryOf('B1'), 'NULL');
  });

  test('refusals change nothing', async () => {
    const before = b.db("SELECT group_concat(id || ':' || category_id) FROM transactions").trim();
    const cases = [
      [[['ids', mine[2].id], ['action', 'categorize'], ['category_id', cats.Fremd]], '/transactions?error=not_found'],
      [[['ids', mine[2].id], ['action', 'categorize'], ['category_id', 'abc']], '/transactions?error=not_found'],
      [[['ids', mine[2].id], ['action', 'categorize'], ['category_id', '999999']], '/transactions?error=not_found'],
      [[['action', 'delete']], '/transactions?error=required_fields'],
      [[['ids', ''], ['action', 'delete']], '/transactions?error=required_fields'],
      [[['ids', mine[2].id], ['action', 'purge']], '/transactions?error=required_fields'],
      [[['ids', mine[2].id]], '/transactions?error=required_fields'],
      [[...Array.from({ length: 1001 }, () => ['ids', mine[2].id]), ['action', 'delete']], '/transactions?error=too_many'],
      [[['ids', mine[2].id], ['action', 'delete'], ['back', `type=income&page=3`]], null],
    ];
    for (const [pairs, location] of cases.slice(0, -1)) {
      const r = await bulk(pairs);
      assert.equal(r.status, 303);
      assert.equal(r.headers.location, location, JSON.stringify(pairs.slice(-2)));
    }
    assert.equal(b.db("SELECT group_concat(id || ':' || category_id) FROM transactions").trim(), before);
    const signedOut = await b.request('POST', '/transactions/bulk', { body: [['ids', mine[2].id], ['action', 'delete']] });
    assert.equal(signedOut.status, 303);
    assert.match(signedOut.headers.location, /^\/login/);
    assert.equal(b.db('SELECT count(*) FROM transactions').trim(), '7');
  });

  test('a change that fails half-way leaves every row as it was', async () => {
    // The refusing trigger stays: B5 is only deleted after this.
    b.db(onPostgres
      ? `CREATE FUNCTION refuse_b5() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$;
         CREATE TRIGGER refuse_b5 BEFORE UPDATE ON transactions FOR EACH ROW WHEN (old.description = 'B5') EXECUTE FUNCTION refuse_b5()`
      : `CREATE TRIGGER refuse_b5 BEFORE UPDATE ON transactions WHEN old.description = 'B5' BEGIN SELECT RAISE(ABORT, 'refused'); END`);
    const r = await bulk([['ids', mine[3].id], ['ids', mine[4].id], ['action', 'categorize'], ['category_id', cats.Mein]]);
    assert.equal(r.headers.location, '/transactions?error=update_failed');
    assert.equal(categoryOf('B4'), 'NULL');
  });

  test('delete: the user\'s rows go, in the list, the search and the count alike', async () => {
    const r = await bulk([['ids', mine[4].id], ['ids', mine[5].id], ['ids', foreign], ['action', 'delete'], ['back', 'type=expense']]);
    assert.equal(r.headers.location, '/transactions?type=expense&success=bulk_deleted&count=2');
    assert.equal(b.db(`SELECT count(*) FROM transactions WHERE id IN (${mine[4].id}, ${mine[5].id}, ${foreign})`).trim(), '1');
    const page = await b.request('GET', '/transactions?q=B6&success=bulk_deleted&count=2', { cookie });
    assert.ok(page.body.includes('>2 Transaktionen gelöscht.</div>'));
    assert.ok(page.body.includes('id="filter-count">0 Transaktionen<'));
    assert.ok((await b.request('GET', '/transactions', { cookie })).body.includes('id="filter-count">4 Transaktionen<'));
  });
});

test('the CSV export holds the whole filtered set with its transfers; a foreign id filters nothing', async () => {
  const csv = async (query) => {
    const r = await s.request('GET', `/settings/export/transactions.csv?${query}`, { cookie: alice });
    assert.equal(r.status, 200);
    return r.body.replace(/^\uFEFF/, '').trim().split('\r\n');
  };
  const giro = await csv(`account=${ids.giro}`);
  assert.equal(giro[0], 'Datum;Beschreibung;Betrag;Typ;Kategorie;Konto;Regelmäßig');
  assert.deepEqual(giro.slice(1).map((line) => line.split(';').slice(0, 4).join(';')), [
    '28.03.2025;R02 Gehalt März;2500,00;Einnahme', '15.03.2025;T01 Sparen;100,00;Umbuchung',
    '01.03.2025;R01 REWE Einkauf Berlin;-12,50;Ausgabe', '01.02.2025;T02;50,00;Umbuchung']);
  assert.ok(giro[2].endsWith(';Giro → Spar;nein'));
  assert.deepEqual((await csv('q=rewe&page=2')).slice(1).map((l) => l.split(';')[1]), ['R01 REWE Einkauf Berlin', 'R05 rewe to go']);
  assert.equal((await csv(`category=${ids.fremd}`)).length, 1 + 7);
  assert.ok(!(await csv(`category=${ids.fremd}`)).some((line) => line.includes('R99') || line.includes('T99')));
});
