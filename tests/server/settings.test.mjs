// The settings page: the two exports and the deletion of the account.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, register } from './harness.mjs';

let s;
before(async () => {
  s = await startServer();
});
after(async () => s.stop());

const userId = (email) => s.db(`SELECT id FROM users WHERE email = '${email}'`).trim();
const today = () => {
  const d = new Date();
  const pad = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
};

// A small fixture: one category, one account, four transactions of the user
// (one of them with ";", a quote and a line break) and one of another user.
function fixture(email, other) {
  const u = userId(email);
  const o = userId(other);
  s.db(`INSERT INTO categories (user_id, name, description, color, icon) VALUES (${u}, 'Essen; Trinken', '', '#fff', 'x');
        INSERT INTO bank_accounts (user_id, name, bank, iban, balance, account_type) VALUES (${u}, 'Giro', 'B', '', 0, 'checking');
        INSERT INTO transactions (user_id, category_id, bank_account_id, amount, description, type, date, is_recurring)
          VALUES (${u}, 1, 1, 12.5, 'Brot; "Laib"\r\ngroß', 'expense', '2026-01-15 00:00:00+00:00', false),
                 (${u}, NULL, NULL, 1234.5, 'Gehalt', 'income', '2026-02-01 00:00:00+00:00', true),
                 (${u}, NULL, 1, -20, 'Erstattung', 'expense', '2025-12-31 23:30:00+01:00', false),
                 (${u}, NULL, NULL, 3, 'Umbuchung', 'transfer', '2026-01-20 00:00:00+00:00', false),
                 (${o}, NULL, NULL, 99, 'Fremd', 'expense', '2026-03-01 00:00:00+00:00', false);`);
}

describe('exports', () => {
  let cookie;
  before(async () => {
    cookie = await register(s, { name: 'Exp', email: 'exp@example.org' });
    await register(s, { email: 'other@example.org' });
    fixture('exp@example.org', 'other@example.org');
  });

  test('the CSV byte for byte: BOM, ";", CRLF, quoting, signs, decimal comma, newest first', async () => {
    const r = await s.request('GET', '/settings/export/transactions.csv', { cookie });
    assert.equal(r.status, 200);
    assert.equal(r.headers['content-type'], 'text/csv; charset=utf-8');
    assert.equal(r.headers['content-disposition'], `attachment; filename="talerwerk-transaktionen-${today()}.csv"`);
    const expected = '\uFEFFDatum;Beschreibung;Betrag;Typ;Kategorie;Konto;Regelmäßig\r\n'
      + '01.02.2026;Gehalt;1234,50;Einnahme;;;ja\r\n'
      + '20.01.2026;Umbuchung;-3,00;transfer;;;nein\r\n'
      + '15.01.2026;"Brot; ""Laib""\r\ngroß";-12,50;Ausgabe;"Essen; Trinken";Giro;nein\r\n'
      + '31.12.2025;Erstattung;20,00;Ausgabe;;Giro;nein\r\n';
    assert.deepEqual(r.raw, Buffer.from(expected, 'utf8'));
  });

  test('the JSON export holds the user without hash and the five lists, nobody else', async () => {
    const r = await s.request('GET', '/settings/export.json', { cookie });
    assert.equal(r.status, 200);
    assert.equal(r.headers['content-disposition'], `attachment; filename="talerwerk-export-${today()}.json"`);
    assert.ok(!r.body.includes('password') && !r.body.includes('$2a$'));
    const doc = JSON.parse(r.body);
    assert.deepEqual(Object.keys(doc), ['user', 'categories', 'category_rules', 'budgets', 'bank_accounts', 'depots', 'recurrence_rules', 'transactions', 'transfers']);
    assert.equal(doc.user.email, 'exp@example.org');
    assert.equal(doc.categories[0].name, 'Essen; Trinken');
    assert.equal(doc.bank_accounts[0].account_type, 'checking');
    assert.deepEqual(doc.depots, []);
    assert.deepEqual(doc.recurrence_rules, []);
    assert.deepEqual(doc.transactions.map((t) => t.description), ['Brot; "Laib"\r\ngroß', 'Gehalt', 'Erstattung', 'Umbuchung']);
    assert.equal(doc.transactions[0].date, '2026-01-15T00:00:00Z');
    assert.equal(doc.transactions[0].category_id, 1);
  });

  test('without a session both exports send to the login', async () => {
    for (const path of ['/settings/export/transactions.csv', '/settings/export.json', '/settings']) {
      const r = await s.request('GET', path);
      assert.equal(r.headers.location, '/login?error=required', path);
    }
  });
});

describe('account deletion', () => {
  const tables = ['transactions', 'recurrence_rules', 'categories', 'bank_accounts', 'depots'];
  const rowsOf = (id) => tables.map((t) => s.db(`SELECT COUNT(*) FROM ${t} WHERE user_id = ${id}`).trim()).join(',')
    + `;${s.db(`SELECT COUNT(*) FROM users WHERE id = ${id}`).trim()}`;
  const fill = (id) => s.db(`INSERT INTO categories (user_id, name) VALUES (${id}, 'c');
    INSERT INTO bank_accounts (user_id, name, bank, account_type) VALUES (${id}, 'a', 'b', 'checking');
    INSERT INTO depots (user_id, name, broker) VALUES (${id}, 'd', 'b');
    INSERT INTO recurrence_rules (user_id, amount, description, type, interval, start_date) VALUES (${id}, 1, 'r', 'expense', 'monthly', '2026-01-01 00:00:00+00:00');
    INSERT INTO transactions (user_id, amount, description, type, date, recurrence_rule_id) VALUES (${id}, 1, 't', 'expense', '2026-01-01 00:00:00+00:00', (SELECT max(id) FROM recurrence_rules));`);

  test('a wrong or missing password deletes nothing', async () => {
    const cookie = await register(s, { email: 'keep@example.org', password: 'richtig1' });
    const id = userId('keep@example.org');
    fill(id);
    for (const body of [{ password: 'falsch' }, {}]) {
      const r = await s.request('POST', '/settings/delete-account', { cookie, body });
      assert.equal(r.headers.location, '/settings?error=wrong_password');
    }
    assert.equal(rowsOf(id), '1,1,1,1,1;1');
    const page = await s.request('GET', '/settings?error=wrong_password', { cookie });
    assert.ok(page.body.includes('Das Passwort ist falsch.</div>'));
    assert.match(page.body, /<title>Einstellungen - Talerwerk<\/title>/);
  });

  test('the right password removes every row of the user and none of another', async () => {
    const cookie = await register(s, { email: 'gone@example.org', password: 'richtig1' });
    await register(s, { email: 'stays@example.org' });
    const gone = userId('gone@example.org');
    const stays = userId('stays@example.org');
    fill(gone);
    fill(stays);
    const r = await s.request('POST', '/settings/delete-account', { cookie, body: { password: 'richtig1' } });
    assert.equal(r.status, 303);
    assert.equal(r.headers.location, '/login?success=account_deleted');
    assert.match(r.setCookies[0], /Max-Age=0/);
    assert.equal(rowsOf(gone), '0,0,0,0,0;0');
    assert.equal(rowsOf(stays), '1,1,1,1,1;1');
    const login = await s.request('GET', '/login?success=account_deleted');
    assert.ok(login.body.includes('Dein Konto wurde gelöscht.'));
    assert.ok(login.body.includes('bg-green-50'));
    // The old cookie no longer reaches a page that needs the user row.
    const again = await s.request('GET', '/profile', { cookie });
    assert.equal(again.headers.location, '/login?error=required');
  });
});
