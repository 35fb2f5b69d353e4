// Rules that book: the server runs on a fake clock (libfaketime), so the
// dates a rule has reached are known. Booking happens before the dashboard,
// its JSON and the transactions page read, and once at start; never twice.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, register, fakeClock, tempDir, freePort, sqliteOnly } from './harness.mjs';
import fs from 'node:fs';

const day = (iso) => `${iso} 00:00:00+00:00`;

// Every day from `from` to `to` (YYYY-MM-DD, both included) as stored texts.
function days(from, to) {
  const out = [];
  for (let t = Date.parse(`${from}T00:00:00Z`); t <= Date.parse(`${to}T00:00:00Z`); t += 86400000) {
    out.push(day(new Date(t).toISOString().slice(0, 10)));
  }
  return out;
}

async function createRule(s, cookie, fields) {
  const r = await s.request('POST', '/transactions/recurring', {
    cookie, body: { amount: '10', type: 'expense', interval: 'daily', ...fields },
  });
  assert.equal(r.headers.location, '/transactions?success=recurring_created');
  return Number(s.db(`SELECT max(id) FROM recurrence_rules`).trim());
}

const booked = (s, rule) =>
  s.rows(`SELECT date FROM transactions WHERE recurrence_rule_id = ${rule} ORDER BY date, id`).map((r) => r.date);
const lastGenerated = (s, rule) => s.db(`SELECT last_generated FROM recurrence_rules WHERE id = ${rule}`).trim();

describe('a rule started three months back', () => {
  let s, cookie, user;
  before(async () => {
    s = await startServer({ env: fakeClock('2026-03-15 12:00:00') });
    cookie = await register(s, { email: 'booker@example.com' });
    user = s.db("SELECT id FROM users WHERE email = 'booker@example.com'").trim();
    s.db(`INSERT INTO categories (user_id, name) VALUES (${user}, 'Wohnen')`);
    s.db(`INSERT INTO bank_accounts (user_id, name, bank, account_type) VALUES (${user}, 'Giro', 'Bank', 'checking')`);
  });
  after(() => s.stop());

  test('books its dates on the first load and nothing on the next ones', async () => {
    const category = s.db(`SELECT id FROM categories WHERE user_id = ${user}`).trim();
    const account = s.db(`SELECT id FROM bank_accounts WHERE user_id = ${user}`).trim();
    const monthly = await createRule(s, cookie, {
      description: 'Miete', amount: '750.5', interval: 'monthly', start_date: '2025-12-31',
      category_id: category, bank_account_id: account,
    });
    const weekly = await createRule(s, cookie, { description: 'Markt', type: 'income', interval: 'weekly', day_of_week: '1', start_date: '2026-02-20' });
    const ended = await createRule(s, cookie, { description: 'Kurs', start_date: '2026-03-01', end_date: '2026-03-05', interval_count: '2' });
    // Creating books nothing, and neither does a page that shows no transactions.
    assert.equal((await s.request('GET', '/accounts', { cookie })).status, 200);
    assert.equal(s.db('SELECT count(*) FROM transactions').trim(), '0');

    assert.equal((await s.request('GET', '/', { cookie })).status, 200);
    assert.deepEqual(booked(s, monthly), ['2025-12-31', '2026-01-31', '2026-02-28'].map(day));
    assert.deepEqual(booked(s, weekly), ['2026-02-23', '2026-03-02', '2026-03-09'].map(day));
    assert.deepEqual(booked(s, ended), ['2026-03-01', '2026-03-03', '2026-03-05'].map(day));
    assert.equal(lastGenerated(s, monthly), day('2026-02-28'));
    assert.equal(lastGenerated(s, ended), day('2026-03-05'));

    const [row] = s.rows(`SELECT * FROM transactions WHERE recurrence_rule_id = ${monthly} ORDER BY id LIMIT 1`);
    assert.deepEqual(
      [row.user_id, row.description, row.amount, row.type, row.category_id, row.bank_account_id, row.is_recurring],
      [Number(user), 'Miete', 750.5, 'expense', Number(category), Number(account), 1]);
    assert.match(row.created_at, /^2026-03-15 12:00:\d\d(\.\d+)?\+01:00$/);
    assert.equal(row.created_at, row.updated_at);

    for (const target of ['/', '/api/dashboard-data', '/transactions']) {
      assert.equal((await s.request('GET', target, { cookie })).status, 200, target);
    }
    assert.equal(s.db('SELECT count(*) FROM transactions').trim(), '9');

    // The rules tab names the date the next booking will carry.
    const page = (await s.request('GET', '/transactions', { cookie })).body;
    const nextOf = (description) => page.match(new RegExp(`>${description}<[\\s\\S]*?<td[^>]*>[^<]*</td>\\s*<td[^>]*>([^<]*)</td>`))[1];
    assert.equal(nextOf('Miete'), '31.03.2026');
    assert.equal(nextOf('Markt'), '16.03.2026');
    assert.equal(nextOf('Kurs'), 'Beendet');
  });

  test('a changed start date books the new schedule only after last_generated', async () => {
    const rule = await createRule(s, cookie, { description: 'Abo', interval: 'monthly', start_date: '2026-01-05' });
    await s.request('GET', '/api/dashboard-data', { cookie });
    assert.deepEqual(booked(s, rule), ['2026-01-05', '2026-02-05', '2026-03-05'].map(day));
    // As the rule's update keeps last_generated: a new day of the month.
    s.db(`UPDATE recurrence_rules SET start_date = '${day('2026-01-10')}' WHERE id = ${rule}`);
    await s.request('GET', '/api/dashboard-data', { cookie });
    assert.deepEqual(booked(s, rule), ['2026-01-05', '2026-02-05', '2026-03-05', '2026-03-10'].map(day));
    assert.equal(lastGenerated(s, rule), day('2026-03-10'));
  });

  test('16 loads of one user at once book every date exactly once', async () => {
    const rules = [];
    for (let i = 0; i < 4; i++) rules.push(await createRule(s, cookie, { description: `Täglich ${i}`, start_date: '2025-03-15' }));
    const targets = ['/', '/api/dashboard-data', '/transactions', '/'];
    const answers = await Promise.all(Array.from({ length: 16 }, (_, i) => s.request('GET', targets[i % 4], { cookie })));
    assert.deepEqual(answers.map((a) => a.status), Array(16).fill(200));
    for (const rule of rules) {
      assert.deepEqual(booked(s, rule), days('2025-03-15', '2026-03-15'), `rule ${rule}`);
      assert.equal(lastGenerated(s, rule), day('2026-03-15'));
    }
  });
});

describe('pause and resume', () => {
  const dir = tempDir('talerwerk-booking-');
  let s; // the server of the current step, on one database file and one key
  const at = async (time) => {
    const port = await freePort();
    s = await startServer({ dir, port, env: fakeClock(time), config: `server:\n  port: ${port}\nsession:\n  secret: pause\n` });
    return s;
  };
  after(async () => {
    await s?.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test('the paused time is never booked; the start run books what is due', async () => {
    await at('2026-03-15 12:00:00');
    const cookie = await register(s, { email: 'pause@example.com' });
    const rule = await createRule(s, cookie, { description: 'Pause', start_date: '2026-03-10' });
    await s.request('GET', '/', { cookie });
    assert.deepEqual(booked(s, rule), days('2026-03-10', '2026-03-15'));
    const toggle = () => s.request('POST', `/transactions/recurring/${rule}/toggle`, { cookie });
    assert.equal((await toggle()).body, '{"is_active":false,"success":true}');
    await s.stop();

    // Four weeks later: paused, nothing books, at start or on a page.
    await at('2026-04-12 12:00:00');
    await s.request('GET', '/', { cookie });
    assert.match((await s.request('GET', '/transactions', { cookie })).body, />Pausiert</);
    assert.equal(booked(s, rule).length, 6);
    assert.equal((await toggle()).body, '{"is_active":true,"success":true}');
    assert.equal(lastGenerated(s, rule), day('2026-04-12'));
    await s.request('GET', '/', { cookie });
    assert.deepEqual(booked(s, rule), days('2026-03-10', '2026-03-15'));
    await s.stop();

    // Three days on, the run at start books them without any page load.
    await at('2026-04-15 12:00:00');
    const deadline = Date.now() + 5000;
    while (booked(s, rule).length < 9 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    assert.deepEqual(booked(s, rule), [...days('2026-03-10', '2026-03-15'), ...days('2026-04-13', '2026-04-15')]);
  });
});

test('with recurrence.booking off nothing books and the chained date shows', async () => {
  const s = await startServer({ env: { ...fakeClock('2026-03-15 12:00:00'), 'RECURRENCE.BOOKING': 'false' } });
  try {
    const cookie = await register(s);
    await createRule(s, cookie, { description: 'Aus', interval: 'monthly', start_date: '2026-01-31' });
    const page = (await s.request('GET', '/transactions', { cookie })).body;
    await s.request('GET', '/', { cookie });
    assert.equal(s.db('SELECT count(*) FROM transactions').trim(), '0');
    assert.ok(page.includes('>03.03.2026<'), 'GetNextOccurrence from the start date');
  } finally {
    await s.stop();
  }
});

// The reports and both exports show transactions too: each books first.
test('the reports, their JSON and both exports book due rules before they read', async () => {
  const s = await startServer({ env: fakeClock('2026-03-15 12:00:00') });
  try {
    const cookie = await register(s);
    for (const target of ['/reports', '/api/reports?year=2026', '/settings/export/transactions.csv', '/settings/export.json']) {
      const rule = await createRule(s, cookie, { description: `Regel ${target}`, start_date: '2026-03-13' });
      assert.equal((await s.request('GET', target, { cookie })).status, 200, target);
      assert.deepEqual(booked(s, rule), ['2026-03-13', '2026-03-14', '2026-03-15'].map(day), target);
    }
  } finally {
    await s.stop();
  }
});

// Booking tries all due rules in one go; a rule whose rows the database
// refuses (here a trigger) leaves nothing of itself, the rules before and
// after it in the list still book, and it stays due.
test('a rule whose rows the database refuses keeps no other rule from booking', { skip: sqliteOnly }, async () => {
  const s = await startServer({ env: fakeClock('2026-03-15 12:00:00') });
  try {
    const cookie = await register(s);
    const before = await createRule(s, cookie, { description: 'Davor', start_date: '2026-03-12' });
    const refused = await createRule(s, cookie, { description: 'Abgelehnt', start_date: '2026-03-13' });
    const after = await createRule(s, cookie, { description: 'Danach', interval: 'weekly', day_of_week: '1', start_date: '2026-03-01' });
    const unmoved = lastGenerated(s, refused);
    s.db(`CREATE TRIGGER refuse_booking BEFORE INSERT ON transactions WHEN NEW.description = 'Abgelehnt'
          BEGIN SELECT RAISE(ABORT, 'refused'); END`);
    assert.equal((await s.request('GET', '/', { cookie })).status, 200);
    assert.deepEqual(booked(s, before), days('2026-03-12', '2026-03-15'));
    assert.deepEqual(booked(s, refused), []);
    assert.deepEqual(booked(s, after), ['2026-03-02', '2026-03-09'].map(day));
    assert.equal(lastGenerated(s, refused), unmoved);
    assert.equal(lastGenerated(s, after), day('2026-03-09'));

    s.db('DROP TRIGGER refuse_booking');
    await s.request('GET', '/', { cookie });
    assert.deepEqual(booked(s, refused), days('2026-03-13', '2026-03-15'));
  } finally {
    await s.stop();
  }
});
