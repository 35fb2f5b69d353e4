// Categories through the real server: the page with its figures and
// messages, create and update with their codes and value rules, and the
// delete that clears the references in the same transaction.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, register } from './harness.mjs';

let s;
let alice;
let bob;
let aliceId;
let bobId;

const sql = (text) => s.db(text).trim();
const post = (path, body, cookie = alice) => s.request('POST', path, { cookie, body });
const page = async (query = '') => (await s.request('GET', `/categories${query}`, { cookie: alice })).body;
let serial = 0;
const unique = (prefix) => `${prefix}-${++serial}`;
const categoryId = (name) => sql(`SELECT id FROM categories WHERE name = '${name}'`);
const row = (id) => sql(`SELECT name, description, color, icon, created_at, updated_at, user_id FROM categories WHERE id = ${id}`);

async function create(fields) {
  const name = fields.name ?? unique('cat');
  const r = await post('/categories', { name, ...fields });
  assert.equal(r.headers.location, '/categories?success=category_created');
  return categoryId(name);
}

before(async () => {
  s = await startServer();
  alice = await register(s, { name: 'Alice', email: 'alice@example.com' });
  bob = await register(s, { name: 'Bob', email: 'bob@example.com' });
  aliceId = sql("SELECT id FROM users WHERE email = 'alice@example.com'");
  bobId = sql("SELECT id FROM users WHERE email = 'bob@example.com'");
});
after(async () => s.stop());

describe('the page', () => {
  test('without categories: the empty-state card, the dialog with its defaults', async () => {
    const body = await page();
    assert.match(body, /<title>Kategorien - Talerwerk<\/title>/);
    assert.ok(body.includes('Keine Kategorien'));
    assert.ok(body.includes('Lege deine erste Kategorie an, um Ausgaben zuzuordnen.'));
    assert.ok(body.includes('id="categoryModal"'));
    assert.ok(body.includes('type="color" id="category-color" name="color" value="#6B7280" class='));
    assert.ok(body.includes('name="icon" value="💰"'));
    assert.ok(body.includes('Beschreibung (optional)'));
  });

  test('message codes of this page, error before success, other pages\' codes show nothing', async () => {
    const cases = [
      ['?success=category_created', 'Kategorie hinzugefügt.'],
      ['?success=category_updated', 'Kategorie gespeichert.'],
      ['?error=not_found', 'Der Eintrag wurde nicht gefunden.'],
      ['?error=too_long', 'Eine Eingabe ist zu lang.'],
      ['?success=category_created&error=update_failed', 'Speichern fehlgeschlagen. Bitte versuche es erneut.'],
    ];
    for (const [query, text] of cases) {
      const body = await page(query);
      assert.ok(body.includes(`>${text}</div>`), query);
    }
    assert.ok(!(await page('?success=bank_created')).includes('id="flash"'));
    assert.ok(!(await page('?error=same_account')).includes('id="flash"'));
  });

  test('bytewise by name; counts and this month\'s expenses by instant; another user\'s rows left out', async () => {
    const [y, m] = new Intl.DateTimeFormat('en-CA', { timeZone: 'Europe/Berlin', year: 'numeric', month: '2-digit' })
      .format(new Date()).split('-').map(Number);
    const pad = (n) => String(n).padStart(2, '0');
    const lastOfPrevious = new Date(Date.UTC(y, m - 1, 0));
    const lastOfThis = new Date(Date.UTC(y, m, 0));
    const utc = (d, time) => `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())} ${time}+00:00`;
    const id = await create({ name: 'Zebra <b>' });
    await create({ name: 'apfel' });
    await create({ name: 'Apfel', description: 'rot & grün' });
    sql(`INSERT INTO transactions (user_id, category_id, amount, description, type, date) VALUES
      (${aliceId}, ${id}, 10, 'a', 'expense', '${y}-${pad(m)}-15 12:00:00+02:00'),
      (${aliceId}, ${id}, 2.5, 'b', 'transfer', '${y}-${pad(m)}-15 12:00:00+02:00'),
      (${aliceId}, ${id}, 1000, 'c', 'income', '${y}-${pad(m)}-15 12:00:00+02:00'),
      (${aliceId}, ${id}, 100, 'd', 'expense', '${utc(lastOfPrevious, '23:30:00')}'),
      (${aliceId}, ${id}, 7000, 'e', 'expense', '${utc(lastOfThis, '23:30:00')}'),
      (${aliceId}, ${id}, 9000, 'f', 'expense', '${utc(lastOfPrevious, '21:00:00')}'),
      (${bobId}, ${id}, 5000, 'g', 'expense', '${y}-${pad(m)}-15 12:00:00+02:00')`);
    sql(`INSERT INTO categories (user_id, name) VALUES (${bobId}, 'Bobs')`);
    const body = await page();
    const order = ['Apfel', 'Zebra &lt;b&gt;', 'apfel'].map((n) => body.indexOf(`💰 ${n}</h3>`));
    assert.ok(order.every((i) => i > 0) && order[0] < order[1] && order[1] < order[2], String(order));
    assert.ok(body.includes('rot &amp; grün'));
    assert.ok(!body.includes('Bobs'));
    // 10 + 2,5 + 100 (23:30 UTC on the last day before is 00:30 or 01:30 here);
    // not the income, not 7000 (next month here), not 9000, not Bob's row.
    const card = body.slice(body.indexOf('Zebra &lt;b&gt;'));
    assert.match(card, /^[^]*?6 Transaktionen[^]*?Ausgaben diesen Monat: (<span[^>]*>)+112,50 €</);
    assert.match(body.slice(body.indexOf('💰 apfel')), /0 Transaktionen[^]*?0,00 €/);
  });
});

describe('create', () => {
  const values = [
    ['a lower-case colour is stored in upper case', { color: '#a1b2c3' }, { color: '#A1B2C3' }],
    ['a colour of another form is the grey', { color: 'red' }, { color: '#6B7280' }],
    ['a colour without "#"', { color: '1234567' }, { color: '#6B7280' }],
    ['a colour with a non-hex digit', { color: '#12345G' }, { color: '#6B7280' }],
    ['no colour, no icon, no description', {}, { color: '#6B7280', icon: '💰', description: '' }],
    ['an icon of 16 bytes stays', { icon: '🍔🍔🍔🍔' }, { icon: '🍔🍔🍔🍔' }],
    ['an icon of 17 bytes is the coin', { icon: '🍔🍔🍔🍔x' }, { icon: '💰' }],
    ['texts as sent, not trimmed', { description: ' Essen ' }, { description: ' Essen ' }],
  ];
  for (const [what, fields, stored] of values) {
    test(what, async () => {
      const id = await create(fields);
      for (const [column, value] of Object.entries(stored)) {
        // Bracketed, so blanks at either end are seen.
        assert.equal(sql(`SELECT '[' || ${column} || ']' FROM categories WHERE id = ${id}`), `[${value}]`);
      }
      assert.equal(sql(`SELECT user_id FROM categories WHERE id = ${id}`), aliceId);
    });
  }

  const refused = [
    ['no name', { description: 'x' }, 'required_fields'],
    ['an empty name with a long description', { name: '', description: 'x'.repeat(501) }, 'required_fields'],
    ['a name of 501 bytes', { name: 'x'.repeat(501) }, 'too_long'],
    ['a description of 501 bytes', { name: 'ok', description: 'ü'.repeat(251) }, 'too_long'],
  ];
  for (const [what, fields, code] of refused) {
    test(`${what} → ${code}, nothing written`, async () => {
      const before = sql('SELECT COUNT(*) FROM categories');
      const r = await post('/categories', fields);
      assert.equal(r.status, 303);
      assert.equal(r.headers.location, `/categories?error=${code}`);
      assert.equal(sql('SELECT COUNT(*) FROM categories'), before);
    });
  }

  test('500 bytes is still accepted', async () => {
    await create({ name: 'n'.repeat(500) });
  });
});

describe('update', () => {
  test('writes the fields, keeps id, user and created_at, sets updated_at', async () => {
    const id = await create({ color: '#111111' });
    sql(`UPDATE categories SET created_at = '2020-01-01 00:00:00+00:00', updated_at = '2020-01-01 00:00:00+00:00' WHERE id = ${id}`);
    const r = await post(`/categories/${id}/update`, { name: 'Neu', description: 'd', color: '#abcdef', icon: '🚗' });
    assert.equal(r.headers.location, '/categories?success=category_updated');
    const [name, description, color, icon, created, updated, user] = row(id).split('|');
    assert.deepEqual([name, description, color, icon, created, user], ['Neu', 'd', '#ABCDEF', '🚗', '2020-01-01 00:00:00+00:00', aliceId]);
    assert.ok(updated > '2024', updated);
  });

  test('the path id first: bad, missing or another user\'s id is not_found whatever the fields', async () => {
    const bobs = sql(`SELECT id FROM categories WHERE user_id = ${bobId}`);
    const before = row(bobs);
    for (const path of ['abc', '0', '99999', bobs, '-1', '4294967296']) {
      for (const fields of [{}, { name: 'x'.repeat(600) }, { name: 'gekapert' }]) {
        const r = await post(`/categories/${path}/update`, fields);
        assert.equal(r.headers.location, '/categories?error=not_found', `${path} ${JSON.stringify(fields)}`);
      }
    }
    assert.equal(row(bobs), before);
  });

  test('refused fields leave the row as it was', async () => {
    const id = await create({ description: 'bleibt' });
    const before = row(id);
    for (const [fields, code] of [[{ description: 'x' }, 'required_fields'], [{ name: 'y'.repeat(501) }, 'too_long']]) {
      const r = await post(`/categories/${id}/update`, fields);
      assert.equal(r.headers.location, `/categories?error=${code}`);
    }
    assert.equal(row(id), before);
  });
});

describe('delete', () => {
  test('clears the category in the user\'s transactions and rules, which keep everything else', async () => {
    const id = await create({});
    sql(`INSERT INTO transactions (user_id, category_id, amount, description, type, date) VALUES (${aliceId}, ${id}, 4.5, 'keeps', 'expense', '2025-02-01 00:00:00+00:00')`);
    sql(`INSERT INTO recurrence_rules (user_id, category_id, amount, description, type, interval, start_date) VALUES (${aliceId}, ${id}, 9, 'rule-keeps', 'expense', 'monthly', '2025-01-01 00:00:00+00:00')`);
    const r = await s.request('DELETE', `/categories/${id}`, { cookie: alice });
    assert.equal(r.status, 200);
    assert.equal(r.body, '{"success":true}');
    assert.equal(sql(`SELECT COUNT(*) FROM categories WHERE id = ${id}`), '0');
    assert.equal(sql("SELECT quote(category_id) || '|' || amount || '|' || type || '|' || date FROM transactions WHERE description = 'keeps'"), 'NULL|4.5|expense|2025-02-01 00:00:00+00:00');
    assert.equal(sql("SELECT quote(category_id) || '|' || amount FROM recurrence_rules WHERE description = 'rule-keeps'"), 'NULL|9.0');
    const again = await s.request('DELETE', `/categories/${id}`, { cookie: alice });
    assert.equal(again.status, 404);
    assert.equal(again.body, '{"error":"Kategorie nicht gefunden"}');
  });

  test('another user\'s category is not found and stays, with its references', async () => {
    const bobs = sql(`SELECT id FROM categories WHERE user_id = ${bobId}`);
    sql(`INSERT INTO transactions (user_id, category_id, amount, description, type, date) VALUES (${bobId}, ${bobs}, 1, 'bob-ref', 'expense', '2025-02-01 00:00:00+00:00')`);
    const r = await s.request('DELETE', `/categories/${bobs}`, { cookie: alice });
    assert.equal(r.status, 404);
    assert.equal(r.body, '{"error":"Kategorie nicht gefunden"}');
    assert.equal(sql(`SELECT COUNT(*) FROM categories WHERE id = ${bobs}`), '1');
    assert.equal(sql("SELECT category_id FROM transactions WHERE description = 'bob-ref'"), bobs);
  });

  test('a bad id is 400, no session is 401', async () => {
    for (const id of ['abc', '1.5', '4294967296']) {
      const r = await s.request('DELETE', `/categories/${id}`, { cookie: alice });
      assert.equal(r.status, 400);
      assert.equal(r.body, '{"error":"Ungültige Kategorie-ID"}');
    }
    const r = await s.request('DELETE', '/categories/abc');
    assert.equal(r.status, 401);
  });
});
