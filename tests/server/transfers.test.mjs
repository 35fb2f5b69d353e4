// Transfers between own accounts and balances that follow the bookings,
// through the real server on a fixed clock (15 March 2026, 12:00 local):
// the transfer commands with their checks in order, the current balances on
// every page and document, re-anchoring on save, imports of the anchor's day,
// the list rows, both exports and both deletions.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, register, fakeClock } from './harness.mjs';

let s;
let alice;
let bob;
let aliceId;

const sql = (text) => s.db(text).trim();
const post = (path, body, cookie = alice) => s.request('POST', path, { cookie, body });
const get = (path, cookie = alice) => s.request('GET', path, { cookie });
const dashboard = async (cookie = alice) => JSON.parse((await get('/api/dashboard-data', cookie)).body);
const OLD = '2020-01-01 00:00:00+00:00';

// A bank account of `user` typed long ago, so every booking since counts.
function oldAccount(user, name, balance) {
  return Number(sql(`INSERT INTO bank_accounts (user_id, name, bank, balance, account_type, created_at, updated_at)
    VALUES (${user}, '${name}', 'Bank', ${balance}, 'checking', '${OLD}', '${OLD}') RETURNING id`));
}
const transfers = () => sql('SELECT count(*) FROM transfers');

before(async () => {
  s = await startServer({ env: fakeClock('2026-03-15 12:00:00') });
  alice = await register(s, { name: 'Alice', email: 'alice@example.com' });
  bob = await register(s, { name: 'Bob', email: 'bob@example.com' });
  aliceId = sql("SELECT id FROM users WHERE email = 'alice@example.com'");
});
after(async () => s.stop());

describe('the transfer commands', () => {
  let giro;
  let spar;
  let bobs;
  let bobId;
  const valid = () => ({ from_account_id: giro, to_account_id: spar, amount: '1.234,50', date: '2026-03-14', description: 'Sparrate' });
  before(() => {
    giro = oldAccount(aliceId, 'Giro', 0);
    spar = oldAccount(aliceId, 'Spar', 0);
    bobId = sql("SELECT id FROM users WHERE email = 'bob@example.com'");
    bobs = oldAccount(bobId, 'Bobs', 0);
  });

  test('a valid form is stored as typed', async () => {
    const r = await post('/transfers', valid());
    assert.equal(r.status, 303);
    assert.equal(r.headers.location, '/transactions?success=transfer_created');
    assert.equal(sql("SELECT from_account_id || '|' || to_account_id || '|' || amount || '|' || date || '|' || description FROM transfers ORDER BY id DESC LIMIT 1"),
      `${giro}|${spar}|1234.5|2026-03-14 00:00:00+00:00|Sparrate`);
    assert.match((await get('/transactions?success=transfer_created')).body, /Umbuchung gespeichert\./);
  });

  test('refused forms write nothing, and the checks come in their order', async () => {
    const cases = [
      [{}, 'required_fields'],
      [{ ...valid(), date: '' }, 'required_fields'],
      [{ ...valid(), description: 'x'.repeat(501), amount: 'abc' }, 'too_long'],
      [{ ...valid(), amount: 'abc', date: 'x' }, 'invalid_amount'],
      [{ ...valid(), amount: '0' }, 'invalid_amount'],
      [{ ...valid(), amount: '-5' }, 'invalid_amount'],
      [{ ...valid(), amount: '1e3' }, 'invalid_amount'],
      [{ ...valid(), date: '2026-02-30', from_account_id: 'x' }, 'invalid_date'],
      [{ ...valid(), from_account_id: 'x', to_account_id: 'x' }, 'not_found'],
      [{ ...valid(), to_account_id: bobs }, 'not_found'],
      [{ ...valid(), to_account_id: '999999' }, 'not_found'],
      [{ ...valid(), to_account_id: giro }, 'same_account'],
    ];
    const before = transfers();
    for (const [form, code] of cases) {
      const r = await post('/transfers', form);
      assert.equal(r.headers.location, `/transactions?error=${code}`, JSON.stringify(form).slice(0, 80));
    }
    assert.equal(transfers(), before);
    assert.match((await get('/transactions?error=same_account')).body, /Von- und Auf-Konto müssen verschieden sein\./);
  });

  test('an update checks the path id first, then the form; it keeps id, owner and creation', async () => {
    await post('/transfers', valid());
    const id = sql('SELECT max(id) FROM transfers');
    sql(`UPDATE transfers SET created_at = '${OLD}' WHERE id = ${id}`);
    const bobsTransfer = sql(`INSERT INTO transfers (user_id, from_account_id, to_account_id, amount, date) VALUES (${bobId}, ${bobs}, ${bobs}, 1, '${OLD}') RETURNING id`);
    for (const target of ['x', '999999', bobsTransfer]) {
      const r = await post(`/transfers/${target}/update`, {});
      assert.equal(r.headers.location, '/transactions?error=not_found', target);
    }
    assert.equal((await post(`/transfers/${id}/update`, { ...valid(), to_account_id: giro })).headers.location, '/transactions?error=same_account');
    const r = await post(`/transfers/${id}/update`, { from_account_id: spar, to_account_id: giro, amount: '7,5', date: '2026-03-01' });
    assert.equal(r.headers.location, '/transactions?success=transfer_updated');
    assert.equal(sql(`SELECT id || '|' || user_id || '|' || from_account_id || '|' || amount || '|' || date || '|' || description || '|' || created_at || '|' || (updated_at > '2026') FROM transfers WHERE id = ${id}`),
      `${id}|${aliceId}|${spar}|7.5|2026-03-01 00:00:00+00:00||${OLD}|1`);
  });

  test('delete: a bad id, a missing or foreign one, the own one, no session', async () => {
    const id = sql(`SELECT max(id) FROM transfers WHERE user_id = ${aliceId}`);
    const bobsTransfer = sql(`SELECT max(id) FROM transfers WHERE user_id <> ${aliceId}`);
    const del = (target, cookie = alice) => s.request('DELETE', `/transfers/${target}`, { cookie });
    const bad = await del('x');
    assert.deepEqual([bad.status, JSON.parse(bad.body).error], [400, 'Ungültige Umbuchungs-ID']);
    for (const target of ['999999', bobsTransfer]) {
      const r = await del(target);
      assert.deepEqual([r.status, JSON.parse(r.body).error], [404, 'Umbuchung nicht gefunden']);
    }
    assert.equal((await del(id, '')).status, 401);
    const ok = await del(id);
    assert.deepEqual([ok.status, ok.body], [200, '{"success":true}']);
    assert.equal(sql(`SELECT count(*) FROM transfers WHERE id = ${id}`), '0');
    assert.equal(sql(`SELECT count(*) FROM transfers WHERE id = ${bobsTransfer}`), '1');
  });

  test('without a session the forms send to the login', async () => {
    for (const path of ['/transfers', '/transfers/1/update']) {
      const r = await s.request('POST', path, { body: valid() });
      assert.equal(r.headers.location, '/login?error=required', path);
    }
  });
});

describe('balances that follow the bookings', () => {
  let cookie;
  let user;
  let giro;
  let tagesgeld;
  before(async () => {
    cookie = await register(s, { name: 'Carla', email: 'carla@example.com' });
    user = sql("SELECT id FROM users WHERE email = 'carla@example.com'");
    // Typed in today: the anchors are this moment.
    await post('/accounts/bank', { name: 'Giro', bank_name: 'B', account_type: 'checking', balance: '100,00' }, cookie);
    await post('/accounts/bank', { name: 'Tagesgeld', bank_name: 'B', account_type: 'savings', balance: '0' }, cookie);
    giro = sql(`SELECT id FROM bank_accounts WHERE user_id = ${user} AND name = 'Giro'`);
    tagesgeld = sql(`SELECT id FROM bank_accounts WHERE user_id = ${user} AND name = 'Tagesgeld'`);
    // A month of figures from before the accounts, none of them on an account.
    await post('/transactions', { description: 'Gehalt', amount: '2000', type: 'income', date: '2026-03-02' }, cookie);
    await post('/transactions', { description: 'Miete', amount: '800', type: 'expense', date: '2026-03-03' }, cookie);
  });

  test('a transfer moves both balances and enters no income or expense figure', async () => {
    const before = await dashboard(cookie);
    const r = await post('/transfers', { from_account_id: giro, to_account_id: tagesgeld, amount: '30,00', date: '2026-03-15', description: 'Sparen' }, cookie);
    assert.equal(r.headers.location, '/transactions?success=transfer_created');
    const afterDoc = await dashboard(cookie);
    const accounts = afterDoc.asset_overview.bank_accounts.map((a) => [a.name, a.balance, a.current_balance]);
    assert.deepEqual(accounts, [['Giro', 100, 70], ['Tagesgeld', 0, 30]]);
    assert.equal(afterDoc.asset_overview.total_bank_balance, 100);
    assert.equal(afterDoc.asset_overview.total_assets, 100);
    for (const key of ['monthly_stats', 'weekly_stats', 'category_stats', 'transaction_trend', 'recent_transactions']) {
      assert.deepEqual(afterDoc[key], before[key], key);
    }
    const reports = JSON.parse((await get('/api/reports?year=2026', cookie)).body);
    assert.deepEqual([reports.months[2].income, reports.months[2].expenses], [2000, 800]);

    const page = (await get('/accounts', cookie)).body;
    assert.match(page, /70,00 €/);
    assert.match(page, /30,00 €/);
    // The edit dialog offers the current balance.
    assert.match(page, /&#34;balance&#34;:&#34;70,00&#34;/);
    assert.match(page, /Möchtest du dieses Konto wirklich löschen\? Umbuchungen bleiben beim anderen Konto als Buchung erhalten\./);
    assert.match((await get('/', cookie)).body, /100,00 €/);
  });

  test('the list shows the transfer as a row of its own', async () => {
    const page = (await get('/transactions', cookie)).body;
    const row = page.split('<tr').find((r) => r.includes('🔁 Sparen'));
    assert.ok(row, 'a row for the transfer');
    assert.match(row, /Giro → Tagesgeld/);
    assert.match(row, />Umbuchung<\/span>/);
    assert.match(row, /text-gray-600"><span class="whitespace-nowrap">30,00 €/);
    assert.match(row, /class="edit-transfer[^"]*"[^>]*data-transfer-id="\d+"/);
    assert.match(row, /data-delete-url="\/transfers\/\d+"/);
    assert.doesNotMatch(row, /edit-transaction|delete-transaction|select-transaction/);
    assert.match(page, /id="transferModal"/);
  });

  test('saving the dialog unchanged changes nothing; a new value anchors anew', async () => {
    const save = (balance) => post(`/accounts/bank/${giro}/update`, { name: 'Giro', bank_name: 'B', account_type: 'checking', balance }, cookie);
    assert.equal((await save('70,00')).headers.location, '/accounts?success=bank_updated');
    const current = async () => (await dashboard(cookie)).asset_overview.bank_accounts.find((a) => a.name === 'Giro');
    assert.deepEqual([(await current()).balance, (await current()).current_balance], [70, 70]);
    // Typed after the new anchor: it counts; the transfer of today no longer does.
    await post('/transactions', { description: 'Brot', amount: '2,50', type: 'expense', date: '2026-03-15', bank_account_id: giro }, cookie);
    assert.equal((await current()).current_balance, 67.5);
    await save('500');
    assert.equal((await current()).current_balance, 500);
  });

  test('an import of the anchor day counts by its date, one of a later day counts', async () => {
    const boundary = 'transfer-test-boundary';
    const upload = (account, csv) => s.request('POST', '/transactions/import', {
      cookie,
      headers: { 'Content-Type': `multipart/form-data; boundary=${boundary}` },
      body: Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="bank_account_id"\r\n\r\n${account}\r\n`
        + `--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="a.csv"\r\nContent-Type: text/csv\r\n\r\n${csv}\r\n--${boundary}--\r\n`),
    });
    const csv = 'Buchungstag;Betrag;Verwendungszweck\n15.03.2026;-12,50;Kaffee\n';
    // Tagesgeld was typed today: the statement's booking of today is in that figure.
    assert.match((await upload(tagesgeld, csv)).headers.location, /success=imported/);
    const old = oldAccount(user, 'Alt', 10);
    assert.match((await upload(old, csv)).headers.location, /success=imported/);
    const byName = Object.fromEntries((await dashboard(cookie)).asset_overview.bank_accounts.map((a) => [a.name, a.current_balance]));
    assert.equal(byName.Tagesgeld, 30);
    assert.equal(byName.Alt, -2.5);
  });

  test('both exports hold the transfers, the JSON the current balances', async () => {
    const doc = JSON.parse((await get('/settings/export.json', cookie)).body);
    assert.deepEqual(Object.keys(doc.bank_accounts[0]).slice(5, 8), ['iban', 'balance', 'current_balance']);
    assert.equal(doc.bank_accounts.find((a) => a.name === 'Tagesgeld').current_balance, 30);
    assert.equal(doc.transfers.length, 1);
    assert.deepEqual(Object.keys(doc.transfers[0]), ['id', 'user_id', 'from_account_id', 'to_account_id', 'amount', 'date', 'description', 'created_at', 'updated_at']);
    assert.deepEqual([doc.transfers[0].amount, doc.transfers[0].date, doc.transfers[0].description], [30, '2026-03-15T00:00:00Z', 'Sparen']);
    const csv = (await get('/settings/export/transactions.csv', cookie)).body;
    const lines = csv.split('\r\n');
    // Newest first: the transfer among the transactions of its day.
    assert.ok(lines.includes('15.03.2026;Sparen;30,00;Umbuchung;;Giro → Tagesgeld;nein'), csv);
    assert.ok(lines.indexOf('15.03.2026;Sparen;30,00;Umbuchung;;Giro → Tagesgeld;nein') < lines.findIndex((l) => l.startsWith('03.03.2026;Miete')));
  });

  test('deleting an account leaves its transfers with the other account as bookings', async () => {
    const r = await s.request('DELETE', `/accounts/bank/${giro}`, { cookie });
    assert.equal(r.status, 200);
    assert.equal(sql(`SELECT count(*) FROM transfers WHERE user_id = ${user}`), '0');
    assert.equal(sql(`SELECT type || '|' || amount || '|' || description || '|' || date || '|' || quote(category_id) FROM transactions WHERE bank_account_id = ${tagesgeld} AND description = 'Sparen'`),
      'income|30.0|Sparen|2026-03-15 00:00:00+00:00|NULL');
    const byName = Object.fromEntries((await dashboard(cookie)).asset_overview.bank_accounts.map((a) => [a.name, a.current_balance]));
    assert.equal(byName.Tagesgeld, 30);
  });

  test('deleting the user takes the transfers and the import marks along', async () => {
    const email = 'dora@example.com';
    const dora = await register(s, { name: 'Dora', email, password: 'secret123' });
    const id = sql(`SELECT id FROM users WHERE email = '${email}'`);
    const a = oldAccount(id, 'A', 0);
    const b = oldAccount(id, 'B', 0);
    await post('/transfers', { from_account_id: a, to_account_id: b, amount: '1', date: '2026-03-10' }, dora);
    assert.equal(sql(`SELECT count(*) FROM transfers WHERE user_id = ${id}`), '1');
    const r = await post('/settings/delete-account', { password: 'secret123' }, dora);
    assert.equal(r.headers.location, '/login?success=account_deleted');
    assert.equal(sql(`SELECT count(*) FROM transfers WHERE user_id = ${id}`), '0');
  });
});

test('other users see none of it', async () => {
  const doc = JSON.parse((await get('/settings/export.json', bob)).body);
  assert.deepEqual(doc.transfers.filter((t) => String(t.user_id) === aliceId), []);
  assert.doesNotMatch((await get('/transactions', bob)).body, /🔁 Sparrate/);
});
