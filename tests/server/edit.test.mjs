// Correcting and removing rows through the real server: the update forms of
// bank accounts, depots, transactions and rules (path id first, then the
// create form's checks, identity and state kept) and the delete routes with
// their JSON answers and cleared references.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, register } from './harness.mjs';

let s;
let alice;
let aliceId;
let bobId;

const sql = (text) => s.db(text).trim();
const post = (path, body) => s.request('POST', path, { cookie: alice, body });
const del = (path, cookie = alice) => s.request('DELETE', path, { cookie });
const OLD = '2020-01-01 00:00:00+00:00';

// A row of `table` for `user` with `columns`, created_at and updated_at in 2020; answers its id.
function insert(table, user, columns) {
  const names = ['user_id', 'created_at', 'updated_at', ...Object.keys(columns)];
  const values = [user, `'${OLD}'`, `'${OLD}'`, ...Object.values(columns).map((v) => (typeof v === 'string' ? `'${v}'` : v))];
  return sql(`INSERT INTO ${table} (${names.join(', ')}) VALUES (${values.join(', ')}) RETURNING id`);
}
const rowOf = (table, id) => sql(`SELECT * FROM ${table} WHERE id = ${id}`);

before(async () => {
  s = await startServer();
  alice = await register(s, { name: 'Alice', email: 'alice@example.com' });
  await register(s, { name: 'Bob', email: 'bob@example.com' });
  aliceId = sql("SELECT id FROM users WHERE email = 'alice@example.com'");
  bobId = sql("SELECT id FROM users WHERE email = 'bob@example.com'");
});
after(async () => s.stop());

// Each kind: its tables, a valid form, the refused forms in the order of the
// create form's checks, and its page.
const bank = () => insert('bank_accounts', aliceId, { name: 'Alt', bank: 'B', account_type: 'checking', balance: 5 });
const depot = () => insert('depots', aliceId, { name: 'Alt', broker: 'B', total_value: 5 });
const transaction = () => insert('transactions', aliceId, { amount: 1, description: 'alt', type: 'expense', date: OLD });
const rule = () => insert('recurrence_rules', aliceId, { amount: 1, description: 'alt', type: 'expense', interval: 'daily', start_date: OLD });
const kinds = [
  {
    name: 'bank account', table: 'bank_accounts', base: '/accounts/bank', page: '/accounts', make: bank, success: 'bank_updated',
    valid: { name: 'Neu', bank_name: 'N26', account_type: 'savings', iban: 'DE89 3704 0044 0532 0130 00', balance: '12,5' },
    stored: "name || '|' || bank || '|' || account_type || '|' || iban || '|' || balance", expect: 'Neu|N26|savings|DE89370400440532013000|12.5',
    refused: [[{ name: 'x', bank_name: 'y' }, 'required_fields'], [{ name: 'x', bank_name: 'y', account_type: 'z', iban: 'i'.repeat(501) }, 'too_long']],
    foreign: () => insert('bank_accounts', bobId, { name: 'Bobs', bank: 'B', account_type: 'checking' }),
  },
  {
    name: 'depot', table: 'depots', base: '/accounts/depot', page: '/accounts', make: depot, success: 'depot_updated',
    valid: { name: 'Neu', broker_name: 'TR', depot_number: '42', total_value: '1.234,50' },
    stored: "name || '|' || broker || '|' || depot_number || '|' || total_value", expect: 'Neu|TR|42|1234.5',
    refused: [[{ name: 'x' }, 'required_fields'], [{ name: 'x'.repeat(501), broker_name: 'y' }, 'too_long']],
    foreign: () => insert('depots', bobId, { name: 'Bobs', broker: 'B' }),
  },
  {
    name: 'transaction', table: 'transactions', base: '/transactions', page: '/transactions', make: transaction, success: 'transaction_updated',
    valid: { description: 'neu', amount: '7.25', type: 'income', date: '2025-06-30' },
    stored: "description || '|' || amount || '|' || type || '|' || date", expect: 'neu|7.25|income|2025-06-30 00:00:00+00:00',
    // Required fields before lengths before the amount before the date.
    refused: [
      [{ description: 'x'.repeat(501), amount: 'x', type: 'expense' }, 'required_fields'],
      [{ description: 'x'.repeat(501), amount: 'x', type: 'expense', date: 'x' }, 'too_long'],
      [{ description: 'd', amount: 'Infinity', type: 'expense', date: 'x' }, 'invalid_amount'],
      [{ description: 'd', amount: '1', type: 'expense', date: '2025-02-29' }, 'invalid_date'],
    ],
    foreign: () => insert('transactions', bobId, { amount: 1, description: 'bobs', type: 'expense', date: OLD }),
  },
  {
    name: 'rule', table: 'recurrence_rules', base: '/transactions/recurring', page: '/transactions', make: rule, success: 'recurring_updated',
    valid: { description: 'neu', amount: '800', type: 'expense', start_date: '2025-03-01', interval: 'monthly', interval_count: '0', day_of_month: '40', day_of_week: '3', end_date: 'nie' },
    stored: "description || '|' || amount || '|' || interval || '|' || interval_count || '|' || quote(day_of_month) || '|' || quote(day_of_week) || '|' || quote(end_date) || '|' || start_date",
    expect: "neu|800.0|monthly|1|NULL|3|NULL|2025-03-01 00:00:00+00:00",
    refused: [
      [{ description: 'd', amount: '1', type: 'expense', start_date: '2025-01-01' }, 'required_fields'],
      [{ description: 'd', amount: '1', type: 'expense', start_date: 'x', interval: 'i'.repeat(501) }, 'too_long'],
      [{ description: 'd', amount: 'zwölf', type: 'expense', start_date: 'x', interval: 'daily' }, 'invalid_amount'],
      [{ description: 'd', amount: '1', type: 'expense', start_date: '2025-13-01', interval: 'daily' }, 'invalid_date'],
    ],
    foreign: () => insert('recurrence_rules', bobId, { amount: 1, description: 'bobs', type: 'expense', interval: 'daily', start_date: OLD }),
  },
];

for (const kind of kinds) {
  describe(`update of a ${kind.name}`, () => {
    test('writes the form, keeps id, user and created_at, sets updated_at', async () => {
      const id = kind.make();
      const r = await post(`${kind.base}/${id}/update`, kind.valid);
      assert.equal(r.status, 303);
      assert.equal(r.headers.location, `${kind.page}?success=${kind.success}`);
      assert.equal(sql(`SELECT ${kind.stored} FROM ${kind.table} WHERE id = ${id}`), kind.expect);
      assert.equal(sql(`SELECT user_id || '|' || created_at FROM ${kind.table} WHERE id = ${id}`), `${aliceId}|${OLD}`);
      assert.ok(sql(`SELECT updated_at FROM ${kind.table} WHERE id = ${id}`) > '2024');
    });

    test('a bad, missing or another user\'s id is not_found whatever the fields; nothing changes', async () => {
      const foreign = kind.foreign();
      const before = rowOf(kind.table, foreign);
      for (const id of ['abc', '0', '999999', foreign, '4294967296']) {
        for (const fields of [{}, kind.refused.at(-1)[0], kind.valid]) {
          const r = await post(`${kind.base}/${id}/update`, fields);
          assert.equal(r.headers.location, `${kind.page}?error=not_found`, `${id} ${JSON.stringify(fields)}`);
        }
      }
      assert.equal(rowOf(kind.table, foreign), before);
    });

    test('the create form\'s checks in their order, the row unchanged after each', async () => {
      const id = kind.make();
      const before = rowOf(kind.table, id);
      for (const [fields, code] of kind.refused) {
        const r = await post(`${kind.base}/${id}/update`, fields);
        assert.equal(r.headers.location, `${kind.page}?error=${code}`, JSON.stringify(fields));
      }
      assert.equal(rowOf(kind.table, id), before);
    });
  });
}

describe('what an update keeps', () => {
  test('a booked transaction stays recurring and keeps its rule; references must be the user\'s', async () => {
    const ruleId = rule();
    const category = insert('categories', aliceId, { name: 'Essen' });
    const bobsCategory = insert('categories', bobId, { name: 'Fremd' });
    const id = insert('transactions', aliceId, { amount: 1, description: 'gebucht', type: 'expense', date: OLD, is_recurring: true, recurrence_rule_id: ruleId, category_id: category });
    await post(`/transactions/${id}/update`, { description: 'x', amount: '2', type: 'expense', date: '2025-01-02', category_id: bobsCategory });
    assert.equal(sql(`SELECT is_recurring || '|' || recurrence_rule_id || '|' || quote(category_id) FROM transactions WHERE id = ${id}`), `1|${ruleId}|NULL`);
    await post(`/transactions/${id}/update`, { description: 'x', amount: '2', type: 'expense', date: '2025-01-02', category_id: category });
    assert.equal(sql(`SELECT category_id FROM transactions WHERE id = ${id}`), category);
  });

  test('a rule keeps is_active and last_generated', async () => {
    const id = insert('recurrence_rules', aliceId, { amount: 1, description: 'pausiert', type: 'expense', interval: 'daily', start_date: OLD, is_active: false, last_generated: '2025-05-05 00:00:00+00:00' });
    const r = await post(`/transactions/recurring/${id}/update`, { description: 'neu', amount: '3', type: 'expense', start_date: '2025-01-01', interval: 'weekly' });
    assert.equal(r.headers.location, '/transactions?success=recurring_updated');
    assert.equal(sql(`SELECT is_active || '|' || last_generated || '|' || interval FROM recurrence_rules WHERE id = ${id}`), '0|2025-05-05 00:00:00+00:00|weekly');
  });
});

describe('deletes', () => {
  const answers = [
    ['/accounts/bank', 'bank_accounts', bank, () => insert('bank_accounts', bobId, { name: 'B', bank: 'B', account_type: 'c' }), 'Ungültige Konto-ID', 'Konto nicht gefunden'],
    ['/accounts/depot', 'depots', depot, () => insert('depots', bobId, { name: 'B', broker: 'B' }), 'Ungültige Depot-ID', 'Depot nicht gefunden'],
    ['/transactions/recurring', 'recurrence_rules', rule, () => insert('recurrence_rules', bobId, { amount: 1, description: 'b', type: 'e', interval: 'daily', start_date: OLD }), 'Ungültige Regel-ID', 'Regel nicht gefunden'],
  ];
  for (const [base, table, make, foreign, badId, missing] of answers) {
    test(`${base}: 200 once, then 404; 400 for a bad id; another user's row is 404 and stays; 401 without a session`, async () => {
      const id = make();
      let r = await del(`${base}/${id}`);
      assert.equal(r.status, 200);
      assert.equal(r.body, '{"success":true}');
      r = await del(`${base}/${id}`);
      assert.equal(r.status, 404);
      assert.equal(r.body, JSON.stringify({ error: missing }));
      r = await del(`${base}/x1`);
      assert.equal(r.status, 400);
      assert.equal(r.body, JSON.stringify({ error: badId }));
      const theirs = foreign();
      r = await del(`${base}/${theirs}`);
      assert.equal(r.status, 404);
      assert.ok(rowOf(table, theirs));
      r = await del(`${base}/${theirs}`, null);
      assert.equal(r.status, 401);
      assert.equal(r.body, '{"error":"Nicht angemeldet"}');
    });
  }

  test('a bank account\'s transactions and rules lose it and keep the rest', async () => {
    const account = bank();
    const t = insert('transactions', aliceId, { amount: 3, description: 'mit Konto', type: 'expense', date: OLD, bank_account_id: account });
    const r = insert('recurrence_rules', aliceId, { amount: 4, description: 'mit Konto', type: 'expense', interval: 'daily', start_date: OLD, bank_account_id: account });
    assert.equal((await del(`/accounts/bank/${account}`)).status, 200);
    assert.equal(sql(`SELECT quote(bank_account_id) || '|' || amount FROM transactions WHERE id = ${t}`), 'NULL|3.0');
    assert.equal(sql(`SELECT quote(bank_account_id) || '|' || amount FROM recurrence_rules WHERE id = ${r}`), 'NULL|4.0');
  });

  test('a rule\'s booked transactions stay, still recurring, without the rule', async () => {
    const ruleId = rule();
    const t = insert('transactions', aliceId, { amount: 3, description: 'gebucht', type: 'expense', date: OLD, is_recurring: true, recurrence_rule_id: ruleId });
    assert.equal((await del(`/transactions/recurring/${ruleId}`)).status, 200);
    assert.equal(sql(`SELECT quote(recurrence_rule_id) || '|' || is_recurring || '|' || amount FROM transactions WHERE id = ${t}`), 'NULL|1|3.0');
  });
});
