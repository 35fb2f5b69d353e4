// Categorisation rules and monthly budgets through the real server: the
// routes with their codes, rules applied at import, at form creation and by
// "Regeln anwenden", learning from earlier choices, what deleting a category
// or an account takes along, the budget figures on the cards and in the
// dashboard's data, and both in the JSON export.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, register } from './harness.mjs';

let s;
let alice;
let bob;
let ids; // alice, bob: user ids
const sql = (text) => s.db(text).trim();
const post = (path, body, cookie = alice) => s.request('POST', path, { cookie, body });
let serial = 0;
const unique = (prefix) => `${prefix} ${++serial}`;

async function category(fields = {}, cookie = alice) {
  const name = fields.name ?? unique('Kategorie');
  const r = await post('/categories', { name, ...fields }, cookie);
  assert.equal(r.headers.location, '/categories?success=category_created');
  return sql(`SELECT id FROM categories WHERE name = '${name}'`);
}

function account(user = ids.alice, name = unique('Konto')) {
  sql(`INSERT INTO bank_accounts (user_id, name, bank, account_type) VALUES (${user}, '${name}', 'Bank', 'checking')`);
  return sql('SELECT MAX(id) FROM bank_accounts');
}

async function rule(categoryId, pattern, bankAccountId = '') {
  return post(`/categories/${categoryId}/rules`, { pattern, bank_account_id: bankAccountId });
}

function upload(accountId, csv, cookie = alice) {
  const boundary = 'rules-boundary';
  const body = Buffer.from(
    `--${boundary}\r\nContent-Disposition: form-data; name="bank_account_id"\r\n\r\n${accountId}\r\n` +
      `--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="a.csv"\r\n` +
      `Content-Type: text/csv\r\n\r\n${csv}\r\n--${boundary}--\r\n`,
  );
  return s.request('POST', '/transactions/import', {
    cookie, body, headers: { 'Content-Type': `multipart/form-data; boundary=${boundary}` },
  });
}

const categoryOf = (accountId) =>
  s.rows(`SELECT description, category_id FROM transactions WHERE bank_account_id = ${accountId} ORDER BY id`)
    .map((t) => [t.description, t.category_id]);

before(async () => {
  s = await startServer();
  alice = await register(s, { name: 'Alice', email: 'alice@example.com' });
  bob = await register(s, { name: 'Bob', email: 'bob@example.com' });
  ids = {
    alice: sql("SELECT id FROM users WHERE email = 'alice@example.com'"),
    bob: sql("SELECT id FROM users WHERE email = 'bob@example.com'"),
  };
});
after(async () => s.stop());

describe('rule routes', () => {
  test('create: the codes in their order, the pattern trimmed, the card lists it', async () => {
    const food = await category({ name: 'Essen' });
    const mine = account(ids.alice, 'Girokonto');
    const bobs = account(ids.bob);
    const bobsCategory = await category({}, bob);
    const long = 'x'.repeat(101);
    const cases = [
      [`/categories/${bobsCategory}/rules`, { pattern: 'a' }, 'error=not_found'],
      ['/categories/abc/rules', { pattern: 'a' }, 'error=not_found'],
      [`/categories/${food}/rules`, { pattern: '   ' }, 'error=required_fields'],
      [`/categories/${food}/rules`, {}, 'error=required_fields'],
      [`/categories/${food}/rules`, { pattern: long }, 'error=too_long'],
      [`/categories/${food}/rules`, { pattern: 'a', bank_account_id: bobs }, 'error=not_found'],
      [`/categories/${food}/rules`, { pattern: 'a', bank_account_id: 'x' }, 'error=not_found'],
    ];
    for (const [path, body, code] of cases) {
      const r = await post(path, body);
      assert.equal(r.headers.location, `/categories?${code}`, JSON.stringify(body));
    }
    assert.equal(sql('SELECT COUNT(*) FROM category_rules'), '0');
    // 100 bytes after trimming are allowed.
    const hundred = ` ${'y'.repeat(100)} `;
    assert.equal((await rule(food, hundred)).headers.location, '/categories?success=rule_created');
    assert.equal((await rule(food, '  REWE <Markt> ', mine)).headers.location, '/categories?success=rule_created');
    assert.equal(sql(`SELECT pattern || '|' || IFNULL(bank_account_id, '') FROM category_rules WHERE category_id = ${food} ORDER BY id`),
      `${'y'.repeat(100)}|\nREWE <Markt>|${mine}`);
    const page = (await s.request('GET', '/categories?success=rule_created', { cookie: alice })).body;
    assert.ok(page.includes('>Regel hinzugefügt.</div>'));
    assert.ok(page.includes('enthält „REWE &lt;Markt&gt;“ <span class="text-gray-500">(Girokonto)</span>'));
    assert.ok(page.includes('aria-label="Regel löschen"'));
    assert.ok(page.includes(`action="/categories/${food}/rules"`));
    assert.ok(page.includes('Regel hinzufügen') && page.includes('Text enthält') && page.includes('Nur Konto'));
  });

  test('delete: JSON answers, another user\'s rule is not found', async () => {
    const c = await category();
    await rule(c, 'Kino');
    const id = sql(`SELECT id FROM category_rules WHERE category_id = ${c}`);
    const del = (path, cookie = alice) => s.request('DELETE', path, { cookie });
    assert.deepEqual([(await del('/categories/rules/abc')).status, (await del('/categories/rules/abc')).body],
      [400, '{"error":"Ungültige Regel-ID"}']);
    const other = await del(`/categories/rules/${id}`, bob);
    assert.deepEqual([other.status, other.body], [404, '{"error":"Regel nicht gefunden"}']);
    const none = await del(`/categories/rules/${id}`, '');
    assert.equal(none.status, 401);
    const ok = await del(`/categories/rules/${id}`);
    assert.deepEqual([ok.status, ok.body], [200, '{"success":true}']);
    assert.equal(sql(`SELECT COUNT(*) FROM category_rules WHERE id = ${id}`), '0');
    assert.ok((await s.request('GET', '/categories?success=rule_deleted', { cookie: alice })).body.includes('>Regel gelöscht.</div>'));
  });
});

describe('where rules apply', () => {
  test('an import: longest pattern, then the oldest rule; an account rule only there; the count in the message', async () => {
    const giro = account();
    const other = account();
    const shop = await category();
    const food = await category();
    const fuel = await category();
    await rule(shop, 'rewe');
    await rule(food, 'REWE MARKT');
    await rule(shop, 'rewe markt'); // as long, newer: loses
    await rule(fuel, 'Tank', other);
    const csv = 'Buchungstag;Verwendungszweck;Betrag\n' +
      '01.03.2025;Kartenzahlung Rewe Markt Berlin;-12,00\n' +
      '02.03.2025;REWE sagt danke;-3,00\n' +
      '03.03.2025;Tankstelle;-50,00\n' +
      '04.03.2025;Gehalt;2500,00\n';
    const r = await upload(giro, csv);
    assert.equal(r.headers.location, '/transactions?success=imported&count=4&skipped=0&categorized=2');
    assert.deepEqual(categoryOf(giro), [
      ['Kartenzahlung Rewe Markt Berlin', Number(food)],
      ['REWE sagt danke', Number(shop)],
      ['Tankstelle', null],
      ['Gehalt', null],
    ]);
    const page = (await s.request('GET', r.headers.location, { cookie: alice })).body;
    assert.ok(page.includes('Import abgeschlossen: 4 neue Transaktionen, 0 übersprungen, 2 automatisch zugeordnet.'));
    const old = (await s.request('GET', '/transactions?success=imported&count=4&skipped=0', { cookie: alice })).body;
    assert.ok(old.includes('Import abgeschlossen: 4 neue Transaktionen, 0 übersprungen.'));
  });

  test('learning: more than half of at least two earlier choices; rules come first', async () => {
    const giro = account();
    const streaming = await category();
    const other = await category();
    const ruled = await category();
    await rule(ruled, 'Spotify');
    const earlier = [['Netflix 01/25', streaming], ['NETFLIX 02/25', streaming], ['netflix', other],
      ['Spotify AB 11', other], ['Spotify AB 12', other], ['Hausmeister', streaming]];
    for (const [d, c] of earlier) {
      sql(`INSERT INTO transactions (user_id, category_id, amount, description, type, date) VALUES (${ids.alice}, ${c}, 1, '${d}', 'expense', '2025-01-01 00:00:00+01:00')`);
    }
    const csv = 'Buchungstag;Verwendungszweck;Betrag\n' +
      '01.03.2025;Netflix 03/25;-9,99\n' + // 2 of 3 with the same text: learnt
      '01.03.2025;Spotify AB 3;-9,99\n' + // the rule wins over two earlier choices
      '01.03.2025;Hausmeister;-9,99\n'; // one earlier choice is not enough
    const r = await upload(giro, csv);
    assert.equal(r.headers.location, '/transactions?success=imported&count=3&skipped=0&categorized=2');
    assert.deepEqual(categoryOf(giro).map(([, c]) => c), [Number(streaming), Number(ruled), null]);
  });

  test('a form transaction without a category takes the rule; a chosen one is kept; bookings of rules are not sorted', async () => {
    const c = await category();
    const chosen = await category();
    await rule(c, 'Miete Hauptstraße');
    const create = (fields) => post('/transactions', { amount: '800', type: 'expense', date: '2025-03-01', ...fields });
    await create({ description: 'Miete Hauptstraße 5' });
    await create({ description: 'Miete Hauptstraße 6', category_id: chosen });
    assert.equal(sql("SELECT group_concat(IFNULL(category_id, ''), ',') FROM (SELECT category_id FROM transactions WHERE description LIKE 'Miete Hauptstra%' ORDER BY id) ordered"),
      `${c},${chosen}`);
  });

  test('"Regeln anwenden" sorts every uncategorised row of the user and nobody else\'s', async () => {
    const c = await category();
    const bobsC = await category({}, bob);
    await rule(c, 'Bäckerei');
    const insert = (user, cat, d) => sql(`INSERT INTO transactions (user_id, category_id, amount, description, type, date) VALUES (${user}, ${cat}, 1, '${d}', 'expense', '2025-01-01 00:00:00+01:00')`);
    insert(ids.alice, 'NULL', 'BÄCKEREI Schmidt');
    insert(ids.alice, 'NULL', 'bäckerei Kurz');
    insert(ids.alice, bobsC, 'Bäckerei fremd'); // categorised already: left alone
    insert(ids.bob, 'NULL', 'Bäckerei Bob');
    const r = await post('/categories/apply-rules', {});
    assert.equal(r.headers.location, '/categories?success=rules_applied&count=2');
    assert.equal(sql("SELECT COUNT(*) FROM transactions WHERE description IN ('BÄCKEREI Schmidt', 'bäckerei Kurz') AND category_id = " + c), '2');
    assert.equal(sql("SELECT IFNULL(category_id, 'none') FROM transactions WHERE description = 'Bäckerei Bob'"), 'none');
    const page = (await s.request('GET', r.headers.location, { cookie: alice })).body;
    assert.ok(page.includes('Regeln angewendet: 2 Transaktionen zugeordnet.'));
  });

  test('deleting a category takes its rules and budget; deleting an account the rules naming it', async () => {
    const c = await category({ monthly_budget: '100' });
    const keep = await category();
    const a = account();
    await rule(c, 'eins');
    await rule(keep, 'zwei', a);
    await rule(keep, 'drei');
    assert.equal((await s.request('DELETE', `/categories/${c}`, { cookie: alice })).status, 200);
    assert.equal(sql(`SELECT COUNT(*) FROM category_rules WHERE category_id = ${c}`), '0');
    assert.equal(sql(`SELECT COUNT(*) FROM budgets WHERE category_id = ${c}`), '0');
    assert.equal((await s.request('DELETE', `/accounts/bank/${a}`, { cookie: alice })).status, 200);
    assert.equal(sql(`SELECT group_concat(pattern) FROM category_rules WHERE category_id = ${keep}`), 'drei');
  });
});

describe('budgets', () => {
  test('the field: German and English amounts, empty is none, bad input writes nothing', async () => {
    const c = await category({ monthly_budget: '1.234,50' });
    assert.equal(sql(`SELECT amount FROM budgets WHERE category_id = ${c}`), '1234.5');
    const update = (monthly_budget) => post(`/categories/${c}/update`, { name: 'Budgetiert', monthly_budget });
    assert.equal((await update('12.5')).headers.location, '/categories?success=category_updated');
    assert.equal(sql(`SELECT amount FROM budgets WHERE category_id = ${c}`), '12.5');
    for (const bad of ['-1', 'abc', '1e3', '12,345']) {
      assert.equal((await update(bad)).headers.location, '/categories?error=invalid_amount', bad);
    }
    assert.equal(sql(`SELECT amount || name FROM budgets JOIN categories ON categories.id = category_id WHERE category_id = ${c}`), '12.5Budgetiert');
    assert.equal((await update('')).headers.location, '/categories?success=category_updated');
    assert.equal(sql(`SELECT COUNT(*) FROM budgets WHERE category_id = ${c}`), '0');
    assert.equal((await post('/categories', { name: 'Neu', monthly_budget: 'x' })).headers.location, '/categories?error=invalid_amount');
    assert.equal(sql("SELECT COUNT(*) FROM categories WHERE name = 'Neu'"), '0');
    const page = (await s.request('GET', '/categories?error=invalid_amount', { cookie: alice })).body;
    assert.ok(page.includes('>Der Betrag ist keine gültige Zahl.</div>'));
  });

  test('the card line, the dashboard card and the data, ordered by share spent', async () => {
    const cookie = await register(s, { name: 'Carla', email: 'carla@example.com' });
    const carla = sql("SELECT id FROM users WHERE email = 'carla@example.com'");
    const make = async (name, budget) => {
      await post('/categories', { name, monthly_budget: budget }, cookie);
      return sql(`SELECT id FROM categories WHERE name = '${name}' AND user_id = ${carla}`);
    };
    const food = await make('Essen', '300');
    const fun = await make('Kino', '50');
    const zero = await make('Null', '0');
    await post('/categories', { name: 'Ohne' }, cookie);
    const now = new Date();
    const day = `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-01`;
    const spend = (cat, amount, type = 'expense') => post('/transactions', { amount, type, date: day, description: 'x', category_id: cat }, cookie);
    await spend(food, '120');
    await spend(fun, '60');
    await spend(fun, '1000', 'income'); // income spends nothing
    const data = JSON.parse((await s.request('GET', '/api/dashboard-data', { cookie })).body);
    assert.deepEqual(data.budgets, [
      { budget: 50, category_id: Number(fun), color: '#6B7280', name: 'Kino', remaining: -10, spent: 60 },
      { budget: 300, category_id: Number(food), color: '#6B7280', name: 'Essen', remaining: 180, spent: 120 },
      { budget: 0, category_id: Number(zero), color: '#6B7280', name: 'Null', remaining: 0, spent: 0 },
    ]);
    const dashboard = (await s.request('GET', '/', { cookie })).body;
    assert.ok(dashboard.includes('Budgets diesen Monat'));
    assert.ok(dashboard.indexOf('>Kino</p>') < dashboard.indexOf('>Essen</p>'));
    const cards = (await s.request('GET', '/categories', { cookie })).body;
    assert.match(cards, /aria-valuenow="120"[^>]*><div class="h-2 rounded-full bg-red-600" style="width: 100%">/);
    assert.match(cards, /aria-valuenow="40"[^>]*><div class="h-2 rounded-full bg-blue-600" style="width: 40%">/);
    assert.ok(cards.includes('10,00 €</span> über dem Budget') || cards.includes('10,00 € über dem Budget'));
    assert.ok(cards.includes('Noch '));
    // Without budgets the key is left out and no card is shown.
    const plain = JSON.parse((await s.request('GET', '/api/dashboard-data', { cookie: bob })).body);
    assert.equal('budgets' in plain, false);
    assert.ok(!(await s.request('GET', '/', { cookie: bob })).body.includes('Budgets diesen Monat'));
  });

  test('the JSON export carries rules and budgets after the categories, nobody else\'s', async () => {
    const cookie = await register(s, { name: 'Dora', email: 'dora@example.com' });
    await post('/categories', { name: 'Haus', monthly_budget: '99,5' }, cookie);
    const c = sql("SELECT id FROM categories WHERE name = 'Haus'");
    await post(`/categories/${c}/rules`, { pattern: 'Baumarkt' }, cookie);
    const body = (await s.request('GET', '/settings/export.json', { cookie })).body;
    const doc = JSON.parse(body);
    const keys = Object.keys(doc);
    assert.equal(keys[keys.indexOf('categories') + 1], 'category_rules');
    assert.equal(keys[keys.indexOf('categories') + 2], 'budgets');
    assert.equal(doc.category_rules.length, 1);
    assert.equal(doc.category_rules[0].pattern, 'Baumarkt');
    assert.equal(doc.category_rules[0].category_id, Number(c));
    assert.deepEqual(doc.budgets.map((b) => [b.category_id, b.amount]), [[Number(c), 99.5]]);
  });
});
