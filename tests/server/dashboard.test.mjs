// The dashboard page and its JSON document through the real server: the
// guard's answers, the failure answers and the document's shape.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, register } from './harness.mjs';

const topKeys = [
  'user_name', 'asset_overview', 'monthly_stats', 'weekly_stats', 'category_stats',
  'transaction_trend', 'recent_transactions',
];
const emptyUser = { id: 0, name: '', email: '', created_at: '0001-01-01T00:00:00Z', updated_at: '0001-01-01T00:00:00Z' };

// Today's date on the server's clock (the harness runs it in Europe/Berlin).
function serverToday() {
  const parts = new Intl.DateTimeFormat('en-CA', {
    timeZone: process.env.TZ ?? 'Europe/Berlin', year: 'numeric', month: '2-digit', day: '2-digit',
  }).format(new Date());
  return parts; // YYYY-MM-DD
}

async function userId(s, email) {
  return Number(s.db(`SELECT id FROM users WHERE email = '${email}'`).trim());
}

let s;
before(async () => (s = await startServer()));
after(async () => s.stop());

describe('without a session', () => {
  for (const cookie of [undefined, 'user-session=tampered']) {
    test(`GET / redirects to the login (cookie ${cookie})`, async () => {
      const r = await s.request('GET', '/', { cookie });
      assert.equal(r.status, 303);
      assert.equal(r.headers.location, '/login?error=required');
    });
    test(`GET /api/dashboard-data answers 401 (cookie ${cookie})`, async () => {
      const r = await s.request('GET', '/api/dashboard-data', { cookie });
      assert.equal(r.status, 401);
      assert.equal(r.headers['content-type'], 'application/json; charset=utf-8');
      assert.equal(r.body, '{"error":"Nicht angemeldet"}');
      assert.equal(r.headers.location, undefined);
    });
  }
});

describe('a new user', () => {
  let cookie;
  before(async () => (cookie = await register(s, { name: 'Neu <&>' })));

  test('a first visit: greeting, zeros and the welcome card instead of charts and tables', async () => {
    const r = await s.request('GET', '/', { cookie });
    assert.equal(r.status, 200);
    assert.equal(r.headers['content-type'], 'text/html; charset=utf-8');
    assert.match(r.body, /^<!doctype html>/i);
    assert.ok(r.body.includes('Willkommen, Neu &lt;&amp;&gt;!'));
    assert.ok(r.body.includes('Willkommen bei Talerwerk!'));
    assert.match(r.body, /<a href="\/accounts"[^>]*>Konto anlegen<\/a>/);
    assert.match(r.body, /<a href="\/transactions"[^>]*>Kontoauszug importieren<\/a>/);
    assert.ok(r.body.includes('>0 Depots<'));
    assert.equal(r.body.match(/0,00 €/g).length, 2);
    assert.ok(!r.body.includes('<canvas') && !r.body.includes('<table'));
  });

  test('an account ends the first visit; the first transaction turns the greeting into "Willkommen zurück"', async () => {
    const own = await register(s, { name: 'Zweite' });
    await s.request('POST', '/accounts/bank', { cookie: own, body: { name: 'Giro', bank_name: 'B', account_type: 'checking' } });
    let r = await s.request('GET', '/', { cookie: own });
    assert.ok(!r.body.includes('Willkommen bei Talerwerk!'));
    assert.ok(r.body.includes('Willkommen, Zweite!'));
    assert.ok(r.body.includes("<table"), "the monthly table");
    for (const id of ['monthlyChart', 'incomeExpenseChart', 'trendChart']) {
      assert.ok(r.body.includes(`<canvas id="${id}"></canvas>`), id);
    }
    await s.request('POST', '/transactions', { cookie: own, body: { description: 'x', amount: '1', type: 'income', date: '2025-01-01' } });
    r = await s.request('GET', '/', { cookie: own });
    assert.ok(r.body.includes('Willkommen zurück, Zweite!'));
  });

  test('the document has every member in order, null categories and empty lists', async () => {
    const r = await s.request('GET', '/api/dashboard-data', { cookie });
    assert.equal(r.status, 200);
    assert.equal(r.headers['content-type'], 'application/json; charset=utf-8');
    assert.ok(!/\s(?=(?:[^"]*"[^"]*")*[^"]*$)/.test(r.body), 'no white space between tokens');
    assert.ok(r.body.startsWith('{"user_name":"Neu \\u003c\\u0026\\u003e",'));
    const d = JSON.parse(r.body);
    assert.deepEqual(Object.keys(d), topKeys);
    assert.equal(d.user_name, 'Neu <&>');
    assert.deepEqual(d.asset_overview, {
      total_bank_balance: 0, total_depot_value: 0, total_assets: 0, bank_accounts: [], depots: [],
    });
    assert.equal(d.category_stats, null);
    assert.deepEqual(d.recent_transactions, []);
    assert.equal(d.monthly_stats.length, 12);
    assert.equal(d.weekly_stats.length, 4);
    assert.equal(d.transaction_trend.length, 30);
    assert.equal(d.monthly_stats[11].month, serverToday().slice(0, 7));
    assert.deepEqual(Object.keys(d.monthly_stats[0]), ['month', 'income', 'expenses', 'net_change', 'balance']);
    assert.deepEqual(Object.keys(d.weekly_stats[0]), ['week', 'income', 'expenses', 'net_change', 'start_date', 'end_date']);
    assert.deepEqual(Object.keys(d.transaction_trend[0]), ['date', 'income', 'expense', 'balance']);
    assert.match(d.weekly_stats[3].week, /^KW \d{1,2}$/);
    assert.match(d.weekly_stats[3].start_date, /^\d{4}-\d\d-\d\dT00:00:00[+-]\d\d:\d\d$/);
    assert.match(d.weekly_stats[3].end_date, /^\d{4}-\d\d-\d\dT23:59:59[+-]\d\d:\d\d$/);
    assert.equal(d.transaction_trend[29].date, `${serverToday()}T${d.transaction_trend[29].date.slice(11)}`);
    for (const row of [...d.monthly_stats, ...d.weekly_stats, ...d.transaction_trend]) {
      for (const [k, v] of Object.entries(row)) if (typeof v === 'number') assert.equal(v, 0, k);
    }
  });
});

describe('a user with transactions', () => {
  let cookie;
  let id;
  before(async () => {
    const email = `figures-${Date.now()}@example.com`;
    cookie = await register(s, { name: 'Zahlen', email });
    id = await userId(s, email);
    const day = `${serverToday()} 12:00:00+00:00`;
    s.db(`
      INSERT INTO categories (user_id, name, created_at, updated_at) VALUES (${id}, 'Essen', '2025-01-01 00:00:00+00:00', '2025-01-01 00:00:00+00:00');
      INSERT INTO bank_accounts (user_id, name, bank, balance, account_type, created_at, updated_at) VALUES (${id}, 'Giro', 'Bank', 250.5, 'checking', '2025-01-01 00:00:00+01:00', '2025-01-01 00:00:00+01:00');
      INSERT INTO transactions (user_id, category_id, bank_account_id, amount, description, type, date, is_recurring, created_at, updated_at) VALUES
        (${id}, NULL, NULL, 1500, 'Gehalt', 'income', '${day}', false, '2025-01-01 10:00:00+01:00', '2025-01-01 10:00:00+01:00'),
        (${id}, (SELECT max(id) FROM categories), (SELECT max(id) FROM bank_accounts), 20.5, 'Brot', 'expense', '${day}', false, '2025-01-01 10:00:03+01:00', '2025-01-01 10:00:03+01:00'),
        (${id}, NULL, NULL, 10, 'Kino', 'expense', '${day}', false, '2025-01-01 10:00:02+01:00', '2025-01-01 10:00:02+01:00'),
        (${id}, NULL, NULL, 5, 'Umbuchung', 'transfer', '${day}', false, '2025-01-01 10:00:01+01:00', '2025-01-01 10:00:01+01:00');
    `);
  });

  test('the figures of today in the month, the week, the trend and the categories', async () => {
    const d = JSON.parse((await s.request('GET', '/api/dashboard-data', { cookie })).body);
    // The typed balance stays in `balance`; the Brot of today moved it since.
    assert.deepEqual(d.asset_overview.bank_accounts.map((a) => [a.name, a.balance, a.current_balance]), [['Giro', 250.5, 230]]);
    assert.deepEqual(Object.keys(d.asset_overview.bank_accounts[0]), ['id', 'name', 'bank', 'account_type', 'balance', 'current_balance']);
    assert.equal(d.asset_overview.total_bank_balance, 230);
    assert.equal(d.asset_overview.total_assets, 230);
    const month = d.monthly_stats[11];
    assert.deepEqual([month.income, month.expenses, month.net_change, month.balance], [1500, 30.5, 1469.5, 1464.5]);
    const week = d.weekly_stats[3];
    assert.deepEqual([week.income, week.expenses, week.net_change], [1500, 30.5, 1469.5]);
    const today = d.transaction_trend[29];
    assert.deepEqual([today.income, today.expense, today.balance], [1500, 30.5, 1464.5]);
    assert.equal(d.transaction_trend[28].balance, 0);
    assert.deepEqual(d.category_stats.map((c) => [c.category_name, c.total_amount, c.count, c.percentage]), [
      ['Essen', 20.5, 1, (20.5 / 30.5) * 100],
      ['Ohne Kategorie', 10, 1, (10 / 30.5) * 100],
    ]);
    assert.equal(d.category_stats[1].category_id, 0);
  });

  test('the latest transactions, newest created first, with their relations', async () => {
    const d = JSON.parse((await s.request('GET', '/api/dashboard-data', { cookie })).body);
    assert.deepEqual(d.recent_transactions.map((t) => t.description), ['Brot', 'Kino', 'Umbuchung', 'Gehalt']);
    const [brot, kino] = d.recent_transactions;
    assert.deepEqual(Object.keys(brot), [
      'id', 'user_id', 'user', 'bank_account_id', 'bank_account', 'category_id', 'category', 'amount',
      'description', 'type', 'date', 'is_recurring', 'recurrence_rule_id', 'created_at', 'updated_at',
    ]);
    assert.deepEqual(brot.user, emptyUser);
    assert.equal(brot.bank_account.name, 'Giro');
    assert.deepEqual(brot.bank_account.user, emptyUser);
    assert.equal(brot.category.name, 'Essen');
    assert.equal(brot.category.color, '#6B7280');
    assert.equal(brot.date, `${serverToday()}T12:00:00Z`);
    assert.equal(brot.created_at, '2025-01-01T10:00:03+01:00');
    assert.equal(kino.bank_account_id, null);
    assert.equal(kino.category_id, null);
    assert.ok(!('bank_account' in kino) && !('category' in kino));

    const page = (await s.request('GET', '/', { cookie })).body;
    const [y, m, dd] = serverToday().split('-');
    assert.ok(page.includes(`${dd}.${m}.${y} • Essen • Giro`));
    assert.ok(page.includes('-20,50 €</span></p><p class="text-xs text-gray-600">Ausgabe</p>'));
    assert.ok(page.includes('+1.500,00 €</span></p><p class="text-xs text-gray-600">Einnahme</p>'));
    assert.ok(page.includes('Alle Transaktionen anzeigen →'));
  });

  test('a row without created_at (written by another program) comes after its day\'s others, on every engine', async () => {
    const day = `${serverToday()} 12:00:00+00:00`;
    s.db(`INSERT INTO transactions (user_id, amount, description, type, date) VALUES (${id}, 0, 'Ohne Zeit', 'transfer', '${day}')`);
    const order = ['Brot', 'Kino', 'Umbuchung', 'Gehalt', 'Ohne Zeit'];
    for (const target of ['/transactions', '/']) {
      const page = (await s.request('GET', target, { cookie })).body;
      // From the first row on (a type's name also stands in the filter above).
      const rows = page.indexOf(`>${order[0]}<`);
      const at = order.map((text) => page.indexOf(`>${text}<`, rows));
      assert.ok(at.every((x, i) => x > 0 && (i === 0 || x > at[i - 1])), `${target}: ${JSON.stringify(at)}`);
    }
    // The figures the page above computed (kept for its chart script's request).
    const d = JSON.parse((await s.request('GET', '/api/dashboard-data', { cookie })).body);
    assert.deepEqual(d.recent_transactions.map((t) => t.description), order);
  });
});

describe('categories of equal sums', () => {
  test('come in the order of their ids, the uncategorised first, on every engine', async () => {
    const email = `ties-${Date.now()}@example.com`;
    const cookie = await register(s, { email });
    const id = await userId(s, email);
    const day = `${serverToday()} 12:00:00+00:00`;
    s.db(`INSERT INTO categories (user_id, name) VALUES (${id}, 'Zuerst angelegt'), (${id}, 'Danach angelegt');`);
    const [first, second] = s.db(`SELECT id FROM categories WHERE user_id = ${id} ORDER BY id`).trim().split('\n').map(Number);
    const expense = (category, amount) => `(${id}, ${category}, ${amount}, 'x', 'expense', '${day}')`;
    s.db(`INSERT INTO transactions (user_id, category_id, amount, description, type, date) VALUES
          ${expense(second, 5)}, ${expense('NULL', 5)}, ${expense(first, 5)}, ${expense(second, 2)};`);
    const d = JSON.parse((await s.request('GET', '/api/dashboard-data', { cookie })).body);
    assert.deepEqual(d.category_stats.map((c) => [c.category_name, c.total_amount]), [
      ['Danach angelegt', 7], ['Ohne Kategorie', 5], ['Zuerst angelegt', 5],
    ]);
  });
});

// The sums of the days before yesterday are kept, so the page reads only the
// last days' rows; a change to an older booking shows all the same.
describe('months of the past', () => {
  test('a back-dated booking, an edit moving it to another month and its delete change the months shown', async () => {
    const email = `kept-${Date.now()}@example.com`;
    const cookie = await register(s, { email });
    const id = await userId(s, email);
    const [y, m] = serverToday().split('-').map(Number);
    const monthOf = (back) => new Date(Date.UTC(y, m - 1 - back, 1)).toISOString().slice(0, 7);
    const dayOf = (back) => `${monthOf(back)}-15`;
    const row = (amount, type, back) =>
      `(${id}, ${amount}, '${type}', '${type}', '${dayOf(back)} 00:00:00+00:00', '2025-01-01 00:00:00+00:00', '2025-01-01 00:00:00+00:00')`;
    s.db(`INSERT INTO transactions (user_id, amount, description, type, date, created_at, updated_at)
          VALUES ${row(1000, 'income', 4)}, ${row(100, 'expense', 3)};`);
    const kept = () => Number(s.db(`SELECT count(*) FROM dashboard_sums WHERE user_id = ${id}`).trim());
    // The last five months as [income, expenses, balance], oldest first.
    const months = async () => {
      const page = await s.request('GET', '/', { cookie });
      assert.equal(page.status, 200);
      const d = JSON.parse((await s.request('GET', '/api/dashboard-data', { cookie })).body);
      const byMonth = Object.fromEntries(d.monthly_stats.map((x) => [x.month, [x.income, x.expenses, x.balance]]));
      return [4, 3, 2, 1, 0].map((back) => byMonth[monthOf(back)]);
    };

    assert.deepEqual(await months(), [[1000, 0, 1000], [0, 100, 900], [0, 0, 900], [0, 0, 900], [0, 0, 900]]);
    assert.ok(kept() > 0, 'the page keeps the sums of the days before yesterday');

    const created = await s.request('POST', '/transactions', {
      cookie, body: { description: 'Nachtrag', amount: '50', type: 'expense', date: dayOf(2) },
    });
    assert.equal(created.headers.location, '/transactions?success=transaction_created');
    assert.equal(kept(), 0, 'a booking dated before them removes them');
    assert.deepEqual(await months(), [[1000, 0, 1000], [0, 100, 900], [0, 50, 850], [0, 0, 850], [0, 0, 850]]);
    assert.ok(kept() > 0);

    const late = Number(s.db(`SELECT id FROM transactions WHERE user_id = ${id} AND description = 'Nachtrag'`).trim());
    const moved = await s.request('POST', `/transactions/${late}/update`, {
      cookie, body: { description: 'Nachtrag', amount: '50', type: 'expense', date: dayOf(1) },
    });
    assert.equal(moved.status, 303);
    assert.equal(kept(), 0);
    assert.deepEqual(await months(), [[1000, 0, 1000], [0, 100, 900], [0, 0, 900], [0, 50, 850], [0, 0, 850]]);

    assert.equal((await s.request('DELETE', `/transactions/${late}`, { cookie })).status, 200);
    assert.equal(kept(), 0);
    assert.deepEqual(await months(), [[1000, 0, 1000], [0, 100, 900], [0, 0, 900], [0, 0, 900], [0, 0, 900]]);
  });
});

// The page's figures serve its script's request, but never across a write.
describe('the page and its data request', () => {
  test('a write between them is in the data', async () => {
    const cookie = await register(s);
    assert.equal((await s.request('GET', '/', { cookie })).status, 200);
    const created = await s.request('POST', '/transactions', {
      cookie, body: { description: 'Dazwischen', amount: '7', type: 'expense', date: serverToday() },
    });
    assert.equal(created.headers.location, '/transactions?success=transaction_created');
    for (let i = 0; i < 2; i++) {
      const d = JSON.parse((await s.request('GET', '/api/dashboard-data', { cookie })).body);
      assert.deepEqual(d.recent_transactions.map((t) => t.description), ['Dazwischen']);
    }
  });
});

describe('failures', () => {
  test('a session whose user row is gone: page to the login, JSON 500 with the fixed text', async () => {
    const email = `gone-${Date.now()}@example.com`;
    const cookie = await register(s, { email });
    s.db(`DELETE FROM users WHERE email = '${email}'`);
    const page = await s.request('GET', '/', { cookie });
    assert.equal(page.status, 303);
    assert.equal(page.headers.location, '/login?error=required');
    const api = await s.request('GET', '/api/dashboard-data', { cookie });
    assert.equal(api.status, 500);
    assert.equal(api.headers['content-type'], 'application/json; charset=utf-8');
    assert.equal(api.body, '{"error":"Fehler beim Laden der Dashboard-Daten"}');
  });

  test('a failing list query: page 500 with the message, JSON 500 without it', async () => {
    const own = await startServer();
    try {
      const cookie = await register(own);
      own.db('DROP TABLE depots');
      const page = await own.request('GET', '/', { cookie });
      assert.equal(page.status, 500);
      assert.equal(page.headers['content-type'], 'text/plain; charset=utf-8');
      assert.match(page.body, /^Fehler beim Laden der Dashboard-Daten: .*depots/);
      const api = await own.request('GET', '/api/dashboard-data', { cookie });
      assert.equal(api.status, 500);
      assert.equal(api.body, '{"error":"Fehler beim Laden der Dashboard-Daten"}');
    } finally {
      await own.stop();
    }
  });
});
