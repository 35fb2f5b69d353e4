// Transactions and recurrence rules through the real server: the create
// forms with their message codes and parsing rules, ownership of references,
// delete and toggle with their JSON answers, and the page's loads.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, register } from './harness.mjs';

let s;
let alice; // cookie of the user whose data the tests change
let bob; // another user, whose rows alice must never reach
let ids; // { aliceCategory, aliceAccount, bobCategory, bobAccount, bobTransaction, bobRule }

const sql = (text) => s.db(text).trim();
const post = (path, body, cookie = alice) => s.request('POST', path, { cookie, body });
let serial = 0;
const unique = (prefix) => `${prefix}-${++serial}`;
// These cases hold the rules as they are without booking (rules that book
// have tests of their own in booking.test.mjs).
const withoutBooking = { env: { 'RECURRENCE.BOOKING': 'false' } };

function transactionFields(overrides = {}) {
  return { description: unique('tx'), amount: '12.50', type: 'expense', date: '2025-03-14', ...overrides };
}
function ruleFields(overrides = {}) {
  return { description: unique('rule'), amount: '800', type: 'expense', start_date: '2025-03-14', interval: 'monthly', ...overrides };
}
// The stored row of a transaction or rule, found by its unique description.
const txRow = (description, columns) => sql(`SELECT ${columns} FROM transactions WHERE description = '${description}'`);
const ruleRow = (description, columns) => sql(`SELECT ${columns} FROM recurrence_rules WHERE description = '${description}'`);

before(async () => {
  s = await startServer(withoutBooking);
  alice = await register(s, { name: 'Alice', email: 'alice@example.com' });
  bob = await register(s, { name: 'Bob', email: 'bob@example.com' });
  const a = sql("SELECT id FROM users WHERE email = 'alice@example.com'");
  const b = sql("SELECT id FROM users WHERE email = 'bob@example.com'");
  // No route creates categories; other programs insert them like this.
  sql(`INSERT INTO categories (user_id, name, icon) VALUES (${a}, 'Essen', '🍔'), (${b}, 'Fremd', '👀')`);
  sql(`INSERT INTO bank_accounts (user_id, name, bank, account_type) VALUES (${a}, 'Giro', 'Sparkasse', 'checking'), (${b}, 'Bobs Konto', 'Bank', 'checking')`);
  sql(`INSERT INTO transactions (user_id, amount, description, type, date) VALUES (${b}, 1, 'bobs', 'expense', '2025-01-01 00:00:00+00:00')`);
  sql(`INSERT INTO recurrence_rules (user_id, amount, description, type, interval, start_date) VALUES (${b}, 1, 'bobs', 'expense', 'daily', '2025-01-01 00:00:00+00:00')`);
  ids = {
    aliceCategory: sql("SELECT id FROM categories WHERE name = 'Essen'"),
    aliceAccount: sql("SELECT id FROM bank_accounts WHERE name = 'Giro'"),
    bobCategory: sql("SELECT id FROM categories WHERE name = 'Fremd'"),
    bobAccount: sql("SELECT id FROM bank_accounts WHERE name = 'Bobs Konto'"),
    bobTransaction: sql("SELECT id FROM transactions WHERE description = 'bobs'"),
    bobRule: sql("SELECT id FROM recurrence_rules WHERE description = 'bobs'"),
  };
});
after(async () => s.stop());

describe('message codes and their priority', () => {
  const cases = [
    ['/transactions', transactionFields(), 'success=transaction_created'],
    ['/transactions', transactionFields({ description: '' }), 'error=required_fields'],
    ['/transactions', transactionFields({ amount: '' }), 'error=required_fields'],
    ['/transactions', transactionFields({ type: '' }), 'error=required_fields'],
    ['/transactions', transactionFields({ date: '' }), 'error=required_fields'],
    ['/transactions', transactionFields({ description: '', amount: 'abc' }), 'error=required_fields'],
    ['/transactions', transactionFields({ amount: 'abc', date: 'gestern' }), 'error=invalid_amount'],
    ['/transactions', transactionFields({ date: 'gestern' }), 'error=invalid_date'],
    ['/transactions', transactionFields({ amount: 'NaN' }), 'error=invalid_amount'],
    ['/transactions/recurring', ruleFields(), 'success=recurring_created'],
    ['/transactions/recurring', ruleFields({ description: '' }), 'error=required_fields'],
    ['/transactions/recurring', ruleFields({ amount: '' }), 'error=required_fields'],
    ['/transactions/recurring', ruleFields({ type: '' }), 'error=required_fields'],
    ['/transactions/recurring', ruleFields({ start_date: '' }), 'error=required_fields'],
    ['/transactions/recurring', ruleFields({ interval: '' }), 'error=required_fields'],
    ['/transactions/recurring', ruleFields({ interval: '', amount: 'x', start_date: 'x' }), 'error=required_fields'],
    ['/transactions/recurring', ruleFields({ amount: 'x', start_date: 'x' }), 'error=invalid_amount'],
    ['/transactions/recurring', ruleFields({ start_date: '14.03.2025' }), 'error=invalid_date'],
    ['/transactions/recurring', ruleFields({ amount: 'nan' }), 'error=invalid_amount'],
  ];
  for (const [path, fields, code] of cases) {
    const label = Object.entries(fields).filter(([k]) => k !== 'description').map(([k, v]) => `${k}=${v}`).join(' ');
    test(`${path} ${label} → ${code}`, async () => {
      const r = await post(path, fields);
      assert.equal(r.status, 303);
      assert.equal(r.headers.location, `/transactions?${code}`);
      const table = path === '/transactions' ? 'transactions' : 'recurrence_rules';
      const stored = sql(`SELECT COUNT(*) FROM ${table} WHERE description = '${fields.description}'`);
      assert.equal(stored, code.startsWith('success') ? '1' : '0');
    });
  }

  test('without a session the create forms redirect to the login and write nothing', async () => {
    const tx = transactionFields();
    const rule = ruleFields();
    for (const [path, fields] of [['/transactions', tx], ['/transactions/recurring', rule]]) {
      const r = await post(path, fields, null);
      assert.equal(r.status, 303);
      assert.equal(r.headers.location, '/login?error=required');
    }
    assert.equal(txRow(tx.description, 'COUNT(*)'), '0');
    assert.equal(ruleRow(rule.description, 'COUNT(*)'), '0');
  });
});

// The amount grammar has its own table in amounts.test.mjs.

describe('dates', () => {
  for (const text of ['2024-2-5', '05.02.2024', '2023-02-29', '2024-02-30', '2024-13-01', '2024-02-05T00:00', ' 2024-02-05']) {
    test(`${JSON.stringify(text)} → invalid_date`, async () => {
      assert.equal((await post('/transactions', transactionFields({ date: text }))).headers.location, '/transactions?error=invalid_date');
    });
  }

  test('2024-02-29 is stored as that day at midnight UTC', async () => {
    const fields = transactionFields({ date: '2024-02-29' });
    assert.equal((await post('/transactions', fields)).headers.location, '/transactions?success=transaction_created');
    assert.equal(txRow(fields.description, 'date'), '2024-02-29 00:00:00+00:00');
  });
});

describe('the stored transaction', () => {
  test('texts as sent, fixed columns, both times equal', async () => {
    const fields = transactionFields({ description: ' Ümlaut <b> ', type: 'transfer' });
    assert.equal((await post('/transactions', fields)).headers.location, '/transactions?success=transaction_created');
    const row = txRow(fields.description, "type, is_recurring, quote(recurrence_rule_id), quote(category_id), quote(bank_account_id), created_at = updated_at, created_at <> ''");
    assert.equal(row, 'transfer|0|NULL|NULL|NULL|1|1');
  });

  test('the first of a repeated field counts', async () => {
    const description = unique('first');
    const r = await s.request('POST', '/transactions', {
      cookie: alice,
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: `description=${description}&description=second&amount=1&amount=x&type=income&date=2025-01-02&date=kaputt`,
    });
    assert.equal(r.headers.location, '/transactions?success=transaction_created');
    assert.equal(txRow(description, 'amount, type, date'), '1.0|income|2025-01-02 00:00:00+00:00');
  });

  test('a multipart form post', async () => {
    const description = unique('multipart');
    const boundary = '----talerwerk7MA4YWxkTrZu0gW';
    const parts = { description, amount: '-3.25', type: 'expense', date: '2025-02-01', category_id: ids.aliceCategory };
    const body = Object.entries(parts)
      .map(([k, v]) => `--${boundary}\r\nContent-Disposition: form-data; name="${k}"\r\n\r\n${v}\r\n`)
      .join('') + `--${boundary}--\r\n`;
    const r = await s.request('POST', '/transactions', {
      cookie: alice, body, headers: { 'Content-Type': `multipart/form-data; boundary=${boundary}` },
    });
    assert.equal(r.headers.location, '/transactions?success=transaction_created');
    assert.equal(txRow(description, 'amount, date, category_id'), `3.25|2025-02-01 00:00:00+00:00|${ids.aliceCategory}`);
  });
});

describe('references are looked up among the user\'s own rows', () => {
  test('own category and bank account are stored', async () => {
    const fields = transactionFields({ category_id: ids.aliceCategory, bank_account_id: ids.aliceAccount });
    assert.equal((await post('/transactions', fields)).headers.location, '/transactions?success=transaction_created');
    assert.equal(txRow(fields.description, 'category_id, bank_account_id'), `${ids.aliceCategory}|${ids.aliceAccount}`);
    const rule = ruleFields({ category_id: ids.aliceCategory, bank_account_id: ids.aliceAccount });
    assert.equal((await post('/transactions/recurring', rule)).headers.location, '/transactions?success=recurring_created');
    assert.equal(ruleRow(rule.description, 'category_id, bank_account_id'), `${ids.aliceCategory}|${ids.aliceAccount}`);
  });

  const unusable = () => [
    ['another user\'s', ids.bobCategory, ids.bobAccount],
    ['zero', '0', '0'],
    ['letters', 'abc', 'abc'],
    ['a signed', `+${ids.aliceCategory}`, `+${ids.aliceAccount}`],
    ['a blank before the', ` ${ids.aliceCategory}`, ` ${ids.aliceAccount}`],
    ['a too large', '4294967296', '4294967296'],
    ['a missing row\'s', '999', '999'],
  ];
  test('an unusable or foreign id gives NULL and the row is still created', async () => {
    for (const [what, category, account] of unusable()) {
      const fields = transactionFields({ category_id: category, bank_account_id: account });
      assert.equal((await post('/transactions', fields)).headers.location, '/transactions?success=transaction_created', what);
      assert.equal(txRow(fields.description, 'quote(category_id), quote(bank_account_id)'), 'NULL|NULL', what);
      const rule = ruleFields({ category_id: category, bank_account_id: account });
      assert.equal((await post('/transactions/recurring', rule)).headers.location, '/transactions?success=recurring_created', what);
      assert.equal(ruleRow(rule.description, 'quote(category_id), quote(bank_account_id)'), 'NULL|NULL', what);
    }
  });
});

describe('recurrence rules', () => {
  const fallbacks = [
    [{ interval_count: '0' }, 'interval_count', '1'],
    [{ interval_count: '-3' }, 'interval_count', '1'],
    [{ interval_count: 'zwei' }, 'interval_count', '1'],
    [{}, 'interval_count', '1'],
    [{ interval_count: '+2' }, 'interval_count', '2'],
    [{ interval_count: '99999999999999999999' }, 'interval_count', '1'],
    [{ day_of_month: '0' }, 'quote(day_of_month)', 'NULL'],
    [{ day_of_month: '32' }, 'quote(day_of_month)', 'NULL'],
    [{ day_of_month: '31' }, 'quote(day_of_month)', '31'],
    [{ day_of_month: '' }, 'quote(day_of_month)', 'NULL'],
    [{ day_of_week: '7' }, 'quote(day_of_week)', 'NULL'],
    [{ day_of_week: '-1' }, 'quote(day_of_week)', 'NULL'],
    [{ day_of_week: '0' }, 'quote(day_of_week)', '0'],
    [{ day_of_week: '+6' }, 'quote(day_of_week)', '6'],
    [{ end_date: '14.03.2026' }, 'quote(end_date)', 'NULL'],
    [{ end_date: '2020-01-01' }, 'end_date', '2020-01-01 00:00:00+00:00'], // not compared with the start
    [{ interval: 'hourly' }, 'interval', 'hourly'],
  ];
  for (const [extra, column, want] of fallbacks) {
    test(`${JSON.stringify(extra)} gives ${column} = ${want}`, async () => {
      const fields = ruleFields(extra);
      assert.equal((await post('/transactions/recurring', fields)).headers.location, '/transactions?success=recurring_created');
      assert.equal(ruleRow(fields.description, column), want);
    });
  }

  test('a new rule is active, never generated, and writes no transaction', async () => {
    const before = sql('SELECT COUNT(*) FROM transactions');
    const fields = ruleFields({ interval: 'weekly', day_of_week: '1', day_of_month: '15', amount: '-5' });
    assert.equal((await post('/transactions/recurring', fields)).headers.location, '/transactions?success=recurring_created');
    assert.equal(
      ruleRow(fields.description, "amount, type, start_date, is_active, quote(last_generated), day_of_week, day_of_month, created_at = updated_at"),
      '5.0|expense|2025-03-14 00:00:00+00:00|1|NULL|1|15|1',
    );
    assert.equal(sql('SELECT COUNT(*) FROM transactions'), before);
  });
});

describe('delete', () => {
  const del = (id, cookie = alice) => s.request('DELETE', `/transactions/${id}`, { cookie });
  const json = (r) => [r.status, r.headers['content-type'], r.body];
  const jsonType = 'application/json; charset=utf-8';

  test('the same transaction twice: 200, then 404', async () => {
    const fields = transactionFields();
    await post('/transactions', fields);
    const id = txRow(fields.description, 'id');
    assert.deepEqual(json(await del(id)), [200, jsonType, '{"success":true}']);
    assert.equal(txRow(fields.description, 'COUNT(*)'), '0');
    assert.deepEqual(json(await del(id)), [404, jsonType, '{"error":"Transaktion nicht gefunden"}']);
  });

  test('another user\'s transaction: 404, nothing deleted', async () => {
    assert.deepEqual(json(await del(ids.bobTransaction)), [404, jsonType, '{"error":"Transaktion nicht gefunden"}']);
    assert.equal(sql(`SELECT COUNT(*) FROM transactions WHERE id = ${ids.bobTransaction}`), '1');
  });

  for (const bad of ['abc', '-1', '%2B1', '4294967296', '1.0']) {
    test(`id ${bad} → 400`, async () => {
      assert.deepEqual(json(await del(bad)), [400, jsonType, '{"error":"Ungültige Transaktions-ID"}']);
    });
  }

  test('id 0 and 4294967295 are valid ids that match nothing', async () => {
    assert.equal((await del('0')).status, 404);
    assert.equal((await del('4294967295')).status, 404);
  });

  test('without a session: 401 before the id is looked at', async () => {
    for (const id of ['abc', '1', ids.bobTransaction]) {
      for (const cookie of [null, 'user-session=garbage']) {
        assert.deepEqual(json(await del(id, cookie)), [401, jsonType, '{"error":"Nicht angemeldet"}']);
      }
    }
    assert.equal(sql(`SELECT COUNT(*) FROM transactions WHERE id = ${ids.bobTransaction}`), '1');
  });
});

describe('toggle', () => {
  const toggle = (id, cookie = alice) => s.request('POST', `/transactions/recurring/${id}/toggle`, { cookie });
  const everyColumnButStateAndTime = "id, user_id, amount, description, quote(category_id), type, quote(bank_account_id), interval, interval_count, start_date, quote(end_date), quote(day_of_week), quote(day_of_month), quote(last_generated), created_at";

  test('twice: paused, then active again; every other column kept', async () => {
    const fields = ruleFields({ category_id: ids.aliceCategory, end_date: '2026-01-01', day_of_month: '3' });
    await post('/transactions/recurring', fields);
    const id = ruleRow(fields.description, 'id');
    const kept = ruleRow(fields.description, everyColumnButStateAndTime);
    const createdUpdatedAt = ruleRow(fields.description, 'updated_at');

    const first = await toggle(id);
    assert.deepEqual([first.status, first.headers['content-type'], first.body], [200, 'application/json; charset=utf-8', '{"is_active":false,"success":true}']);
    assert.equal(ruleRow(fields.description, 'is_active'), '0');
    assert.notEqual(ruleRow(fields.description, 'updated_at'), createdUpdatedAt);

    const second = await toggle(id);
    assert.equal(second.body, '{"is_active":true,"success":true}');
    assert.equal(ruleRow(fields.description, 'is_active'), '1');
    assert.equal(ruleRow(fields.description, everyColumnButStateAndTime), kept);
  });

  test('another user\'s rule and a missing rule: 404, nothing changed', async () => {
    for (const id of [ids.bobRule, '999999', '0']) {
      const r = await toggle(id);
      assert.deepEqual([r.status, r.body], [404, '{"error":"Regel nicht gefunden"}'], id);
    }
    assert.equal(sql(`SELECT is_active FROM recurrence_rules WHERE id = ${ids.bobRule}`), '1');
  });

  for (const bad of ['x', '-2', '4294967296']) {
    test(`id ${bad} → 400`, async () => {
      const r = await toggle(bad);
      assert.deepEqual([r.status, r.body], [400, '{"error":"Ungültige Regel-ID"}']);
    });
  }

  test('without a session: 401 before the id is looked at', async () => {
    for (const id of ['x', ids.bobRule]) {
      const r = await toggle(id, null);
      assert.deepEqual([r.status, r.body], [401, '{"error":"Nicht angemeldet"}']);
    }
    assert.equal(sql(`SELECT is_active FROM recurrence_rules WHERE id = ${ids.bobRule}`), '1');
  });
});

describe('the page', () => {
  test('without a session it redirects to the login', async () => {
    const r = await s.request('GET', '/transactions');
    assert.deepEqual([r.status, r.headers.location], [303, '/login?error=required']);
  });

  test('the latest 50 of the user\'s own transactions with category and account, and the own rules', async () => {
    const page = await startServer(withoutBooking);
    try {
      const cookie = await register(page, { name: 'Viele', email: 'viele@example.com' });
      await register(page, { name: 'Andere', email: 'andere@example.com' });
      const user = page.db("SELECT id FROM users WHERE email = 'viele@example.com'").trim();
      const otherUser = page.db("SELECT id FROM users WHERE email = 'andere@example.com'").trim();
      page.db(`INSERT INTO categories (user_id, name, icon) VALUES (${user}, 'Haushalt', '🏠')`);
      page.db(`INSERT INTO bank_accounts (user_id, name, bank, account_type) VALUES (${user}, 'Tagesgeld', 'DKB', 'savings')`);
      // 51 transactions on 51 different days, inserted in no date order.
      const values = [];
      for (let i = 0; i < 51; i++) {
        const day = (i * 37) % 51; // a permutation of 0..50
        const date = new Date(Date.UTC(2024, 0, 1 + day)).toISOString().slice(0, 10);
        values.push(`(${user}, ${day}, 'T${String(day).padStart(2, '0')}', 'expense', '${date} 00:00:00+00:00', 1, 1)`);
      }
      page.db(`INSERT INTO transactions (user_id, amount, description, type, date, category_id, bank_account_id) VALUES ${values.join(',')}`);
      page.db(`INSERT INTO transactions (user_id, amount, description, type, date) VALUES (${otherUser}, 1, 'FREMD', 'income', '2030-01-01 00:00:00+00:00')`);
      page.db(`INSERT INTO recurrence_rules (user_id, amount, description, type, interval, interval_count, start_date, category_id) VALUES (${user}, 9, 'Miete', 'expense', 'weekly', 2, '2025-03-14 00:00:00+00:00', 1), (${otherUser}, 9, 'FREMDREGEL', 'expense', 'daily', 1, '2025-03-14 00:00:00+00:00', NULL)`);

      const r = await page.request('GET', '/transactions', { cookie });
      assert.equal(r.status, 200);
      assert.equal(r.headers['content-type'], 'text/html; charset=utf-8');
      const body = r.body;
      // Each row's edit and delete buttons both name it.
      assert.equal(body.match(/class="delete-transaction /g).length, 50);
      assert.equal(body.match(/data-transaction-id="/g).length, 100);
      assert.ok(!body.includes('>T00<'), 'the oldest transaction is left out');
      assert.ok(body.includes('>T50<') && body.includes('>T01<'));
      assert.ok(body.indexOf('>T50<') < body.indexOf('>T49<') && body.indexOf('>T02<') < body.indexOf('>T01<'), 'newest first');
      assert.ok(!body.includes('FREMD'), 'another user\'s rows never show');
      assert.equal(body.match(/Haushalt 🏠/g).length, 50 + 1 + 4, 'category on every row, on the rule, in both dialogs, the filter and the bulk bar');
      assert.equal(body.match(/>Tagesgeld</g).length, 50 + 1, 'account on every row and in the filter');
      assert.ok(body.includes('Alle 2 Wochen'));
      assert.ok(body.includes('<title>Transaktionen - Talerwerk</title>'));
      assert.ok(body.includes('Viele'));

      // The message box: the import's counts, error over success, another page's code.
      const at = async (query) => (await page.request('GET', `/transactions?${query}`, { cookie })).body;
      const imported = await at('success=imported&count=3&skipped=12');
      assert.ok(imported.includes('role="status"') && imported.includes('>Import abgeschlossen: 3 neue Transaktionen, 12 übersprungen.</div>'));
      assert.ok((await at('success=imported&count=3')).includes('>Import abgeschlossen.</div>'));
      const red = await at('success=transaction_created&error=import_failed');
      assert.ok(red.includes('role="alert"') && red.includes('>Die Datei konnte nicht gelesen werden.</div>'));
      assert.equal(await at('success=bank_created'), body);
    } finally {
      await page.stop();
    }
  });
});
