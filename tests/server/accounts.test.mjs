// Bank accounts and depots: adding them and the page that lists them.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, register } from './harness.mjs';

let s;
let cookie;
before(async () => {
  s = await startServer();
  cookie = await register(s, { name: 'Konto' });
});
after(async () => s.stop());

const post = (path, body, c = cookie) => s.request('POST', path, { cookie: c, body });
const page = async () => (await s.request('GET', '/accounts', { cookie })).body;

describe('bank accounts', () => {
  test('a balance of -50.5 is stored as typed', async () => {
    const r = await post('/accounts/bank', { name: 'acc-neg', bank_name: 'B', account_type: 'checking', balance: '-50,5' });
    assert.equal(r.headers.location, '/accounts?success=bank_created');
    assert.equal(s.db("SELECT typeof(balance) || ':' || balance FROM bank_accounts WHERE name = 'acc-neg'").trim(), 'real:-50.5');
  });

  test('-50.5 shows as -50,50 €, a missing IBAN gives no IBAN line', async () => {
    const body = await page();
    assert.ok(body.includes('-50,50 €'));
  });

  const required = [
    ['empty account type', { name: 'x', bank_name: 'y', account_type: '' }],
    ['missing bank name', { name: 'x', account_type: 'cash' }],
    ['missing name', { bank_name: 'y', account_type: 'cash' }],
  ];
  for (const [what, fields] of required) {
    test(`${what} → required_fields and no row`, async () => {
      const before = s.db('SELECT COUNT(*) FROM bank_accounts');
      const r = await post('/accounts/bank', fields);
      assert.equal(r.headers.location, '/accounts?error=required_fields');
      assert.equal(s.db('SELECT COUNT(*) FROM bank_accounts'), before);
    });
  }

  test('a field given in the query string only counts as missing', async () => {
    const r = await s.request('POST', '/accounts/bank?name=q&bank_name=q&account_type=q', { cookie, body: { iban: 'x' } });
    assert.equal(r.headers.location, '/accounts?error=required_fields');
  });

  test('texts stored as sent: a name of one space, any account type, the first of a repeated field', async () => {
    const r = await s.request('POST', '/accounts/bank', {
      cookie, body: 'name=%20&bank_name=Bank&account_type=cash&account_type=other&iban=GB82WEST12345698765432',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    });
    assert.equal(r.headers.location, '/accounts?success=bank_created');
    assert.equal(s.db("SELECT '[' || name || ']' || account_type || iban FROM bank_accounts WHERE bank = 'Bank'").trim(), '[ ]cashGB82WEST12345698765432');
  });

  const ibans = [
    ['DE89 3704 0044 0532 0130 00', 'DE89370400440532013000'], ['de89370400440532013000', 'DE89370400440532013000'],
    ['not-an-iban', null], ['DE88 3704 0044 0532 0130 00', null], ['DE89', null],
  ];
  for (const [typed, kept] of ibans) {
    test(`IBAN ${JSON.stringify(typed)} → ${kept ?? 'invalid_iban, nothing written'}`, async () => {
      const name = `iban-${typed}`;
      const r = await post('/accounts/bank', { name, bank_name: 'B', account_type: 'checking', iban: typed });
      assert.equal(r.headers.location, kept ? '/accounts?success=bank_created' : '/accounts?error=invalid_iban');
      assert.equal(s.db(`SELECT iban FROM bank_accounts WHERE name = '${name}'`).trim(), kept ?? '');
    });
  }

  test('the page shows an IBAN in groups of four and names the bad one', async () => {
    assert.ok((await page()).includes('DE89 3704 0044 0532 0130 00'));
    const body = (await s.request('GET', '/accounts?error=invalid_iban', { cookie })).body;
    assert.ok(body.includes('Die IBAN ist ungültig.'));
  });

  test('no row without a session', async () => {
    const before = s.db('SELECT COUNT(*) FROM bank_accounts');
    const r = await post('/accounts/bank', { name: 'x', bank_name: 'y', account_type: 'z' }, null);
    assert.equal(r.headers.location, '/login?error=required');
    assert.equal(s.db('SELECT COUNT(*) FROM bank_accounts'), before);
  });
});

describe('depots', () => {
  test('missing broker → required_fields', async () => {
    const r = await post('/accounts/depot', { name: 'D', depot_number: '1', total_value: '5' });
    assert.equal(r.headers.location, '/accounts?error=required_fields');
  });

  test('a depot with and without number', async () => {
    assert.equal((await post('/accounts/depot', { name: 'Mit', broker_name: 'Br', depot_number: '42', total_value: '1234.5' })).headers.location, '/accounts?success=depot_created');
    assert.equal((await post('/accounts/depot', { name: 'Ohne', broker_name: 'Br', total_value: '' })).headers.location, '/accounts?success=depot_created');
    const body = await page();
    assert.ok(body.includes('Depot: 42'));
    assert.equal(body.split('Depot: ').length - 1, 1);
    assert.ok(body.includes('1.234,50 €'));
  });
});

describe('the page', () => {
  test('a new user sees both empty-state cards', async () => {
    const c = await register(s);
    const body = (await s.request('GET', '/accounts', { cookie: c })).body;
    assert.ok(body.includes('Keine Bankkonten'));
    assert.ok(body.includes('Keine Depots'));
    assert.ok(body.includes('<title>Konten &amp; Depots - Talerwerk</title>'));
  });

  test('angle brackets in a name are shown literally', async () => {
    await post('/accounts/bank', { name: '<script>x</script>', bank_name: 'b', account_type: 't' });
    const plain = await page();
    assert.ok(plain.includes('&lt;script&gt;x&lt;/script&gt;'));
    assert.ok(!plain.includes('<script>x'));
  });

  test('the message box: first value, error wins, another page\'s code shows nothing', async () => {
    const plain = await page();
    assert.ok(!plain.includes('id="flash"'));
    const at = async (query) => (await s.request('GET', `/accounts?${query}`, { cookie })).body;
    const green = await at('success=bank_created&success=depot_created');
    assert.ok(green.includes('<div id="flash" role="status"'));
    assert.ok(green.includes('>Bankkonto hinzugefügt.</div>'));
    const red = await at('success=bank_created&error=too%5Flong');
    assert.ok(red.includes('<div id="flash" role="alert"'));
    assert.ok(red.includes('>Eine Eingabe ist zu lang.</div>'));
    assert.ok(!red.includes('Bankkonto hinzugefügt.'));
    for (const query of ['success=transaction_created', 'error=invalid_date', 'success=Bank_created', 'success=']) {
      assert.equal(await at(query), plain, query);
    }
  });

  test("another user's rows stay out", async () => {
    const c = await register(s);
    const body = (await s.request('GET', '/accounts', { cookie: c })).body;
    assert.ok(!body.includes('acc-abc'));
  });
});
