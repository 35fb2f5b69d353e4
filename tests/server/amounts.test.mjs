// The amount reader behind every amount field: one table of typed texts,
// each sent to the transaction and rule forms, the bank balance and the
// depot value, with the figure stored or the refusal each answers.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, register } from './harness.mjs';

let s;
let cookie;
let serial = 0;
before(async () => {
  s = await startServer({ env: { 'RECURRENCE.BOOKING': 'false' } });
  cookie = await register(s, { name: 'Betrag' });
});
after(async () => s.stop());

const post = (path, body) => s.request('POST', path, { cookie, body });
const stored = (table, column, where) => s.db(`SELECT printf('%.2f', ${column}) FROM ${table} WHERE ${where}`).trim();

// [typed text, the figure it stands for, or null when it is refused]
const grammar = [
  // German form
  ['12,50', 12.5], ['12,5', 12.5], ['0,99', 0.99], ['1.000', 1000], ['1.234,56', 1234.56],
  ['123.456,78', 123456.78], ['1234,56', 1234.56], ['1.000.000.000', 1e9],
  // English form; a point before exactly three digits groups
  ['12.50', 12.5], ['12.5', 12.5], ['1.234', 1234], ['7', 7],
  // signs, blanks and the euro sign
  ['-5', -5], ['+5', 5], ['\u22125,00', -5], ['  12,50', 12.5], ['12,50 €', 12.5], ['12,50€', 12.5],
  ['\u00a01.234,56\u202f€', 1234.56],
  // refusals
  ['1e3', null], ['1e300', null], ['Inf', null], ['NaN', null], ['12,345', null], ['12.3456', null],
  ['0.125', null], ['1234.567', null], ['.5', null], ['12,', null], ['1,234.56', null], ['€12', null],
  ['1.000.000.000,01', null], ['zwölf', null], ['0x10', null], ['12 50', null],
];

const forms = [
  {
    what: 'transaction', path: '/transactions', back: '/transactions',
    fields: (amount, d) => ({ description: d, amount, type: 'expense', date: '2025-03-14' }),
    read: (d) => stored('transactions', 'amount', `description = '${d}'`), absolute: true,
  },
  {
    what: 'rule', path: '/transactions/recurring', back: '/transactions',
    fields: (amount, d) => ({ description: d, amount, type: 'income', start_date: '2025-03-14', interval: 'monthly' }),
    read: (d) => stored('recurrence_rules', 'amount', `description = '${d}'`), absolute: true,
  },
  {
    what: 'bank balance', path: '/accounts/bank', back: '/accounts',
    fields: (balance, d) => ({ name: d, bank_name: 'Bank', account_type: 'checking', balance }),
    read: (d) => stored('bank_accounts', 'balance', `name = '${d}'`),
  },
  {
    what: 'depot value', path: '/accounts/depot', back: '/accounts',
    fields: (total_value, d) => ({ name: d, broker_name: 'Broker', total_value }),
    read: (d) => stored('depots', 'total_value', `name = '${d}'`),
  },
];

describe('every amount field reads the same grammar', () => {
  for (const form of forms) {
    test(form.what, async () => {
      for (const [text, figure] of grammar) {
        const d = `${form.what}-${++serial}`;
        const r = await post(form.path, form.fields(text, d));
        assert.equal(r.status, 303, text);
        if (figure === null) {
          assert.equal(r.headers.location, `${form.back}?error=invalid_amount`, text);
          assert.equal(form.read(d), '', `${text}: nothing written`);
        } else {
          assert.match(r.headers.location, /\?success=/, text);
          const want = form.absolute ? Math.abs(figure) : figure;
          assert.equal(form.read(d), want.toFixed(2), text);
        }
      }
    });
  }
});

describe('around the reader', () => {
  test('an empty balance or depot value is 0; an empty transaction amount is missing', async () => {
    const d = `empty-${++serial}`;
    await post('/accounts/bank', { name: d, bank_name: 'B', account_type: 'checking', balance: '' });
    assert.equal(stored('bank_accounts', 'balance', `name = '${d}'`), '0.00');
    await post('/accounts/depot', { name: d, broker_name: 'B' });
    assert.equal(stored('depots', 'total_value', `name = '${d}'`), '0.00');
    const r = await post('/transactions', forms[0].fields('', d));
    assert.equal(r.headers.location, '/transactions?error=required_fields');
  });

  test('an expense typed as "-5" is an expense of 5,00 € and shows as -5,00 €', async () => {
    const d = `minus-${++serial}`;
    const own = await register(s, { name: 'Minus' });
    await s.request('POST', '/transactions', { cookie: own, body: forms[0].fields('-5', d) });
    assert.equal(s.db(`SELECT amount, type FROM transactions WHERE description = '${d}'`).trim(), '5.0|expense');
    const page = (await s.request('GET', '/transactions', { cookie: own })).body;
    assert.ok(page.includes('-5,00 €'));
    assert.ok(!page.includes('+5,00 €'));
  });

  test('updates read the same way and the edit dialog gets the ungrouped German form', async () => {
    const d = `update-${++serial}`;
    await post('/transactions', forms[0].fields('1', d));
    const id = s.db(`SELECT id FROM transactions WHERE description = '${d}'`).trim();
    const r = await post(`/transactions/${id}/update`, forms[0].fields('1.234,56 €', d));
    assert.equal(r.headers.location, '/transactions?success=transaction_updated');
    assert.equal(stored('transactions', 'amount', `id = ${id}`), '1234.56');
    const refused = await post(`/transactions/${id}/update`, forms[0].fields('1e3', d));
    assert.equal(refused.headers.location, '/transactions?error=invalid_amount');
    const page = (await s.request('GET', '/transactions', { cookie })).body;
    assert.ok(page.includes('&#34;amount&#34;:&#34;1234,56&#34;'), 'edit values in German form');
  });

  test('an unreadable balance on an update writes nothing', async () => {
    const d = `bank-${++serial}`;
    await post('/accounts/bank', { name: d, bank_name: 'B', account_type: 'checking', balance: '10' });
    const id = s.db(`SELECT id FROM bank_accounts WHERE name = '${d}'`).trim();
    const r = await post(`/accounts/bank/${id}/update`, { name: 'neu', bank_name: 'B', account_type: 'checking', balance: '1e3' });
    assert.equal(r.headers.location, '/accounts?error=invalid_amount');
    assert.equal(s.db(`SELECT name, balance FROM bank_accounts WHERE id = ${id}`).trim(), `${d}|10.0`);
    const page = (await s.request('GET', '/accounts?error=invalid_amount', { cookie })).body;
    assert.ok(page.includes('Der Betrag ist keine gültige Zahl.'));
  });

  test('amount fields are text fields with the decimal keyboard and placeholder "0,00"', async () => {
    const pages = [['/transactions', ['transaction-amount', 'recurring-amount']], ['/accounts', ['bank-balance', 'depot-value']]];
    for (const [path, ids] of pages) {
      const body = (await s.request('GET', path, { cookie })).body;
      for (const id of ids) {
        const tag = body.match(new RegExp(`<input[^>]*id="${id}"[^>]*>`))?.[0] ?? '';
        assert.match(tag, /type="text"/, id);
        assert.match(tag, /inputmode="decimal"/, id);
        assert.match(tag, /placeholder="0,00"/, id);
      }
    }
  });
});
