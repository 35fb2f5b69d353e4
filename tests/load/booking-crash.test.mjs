// A large catch-up killed with SIGKILL: daily rules from ten years back book
// 1000 dates per rule and run, while page loads trigger more runs and the
// server is killed at random moments and restarted on the same file. In the
// end every date is booked exactly once, last_generated is the last booked
// date, and the file passes integrity_check.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { startServer, tempDir, freePort, register, fakeClock, sqlite, sqliteRows } from '../server/harness.mjs';

const dir = tempDir('talerwerk-booking-crash-');
const dbFile = `${dir}/data.db`;
const RULES = 16;
let current;
after(async () => {
  await current?.kill();
  fs.rmSync(dir, { recursive: true, force: true });
});

async function start() {
  const port = await freePort();
  current = await startServer({
    dir, port, env: fakeClock('2026-03-15 12:00:00'),
    config: `server:\n  port: ${port}\nsession:\n  secret: booking-crash\n`,
  });
  return current;
}

// Page loads one after the other until the server goes away.
async function loads(s, cookie, killed) {
  try {
    while (!killed()) await s.request('GET', '/', { cookie });
  } catch (e) {
    if (!killed()) throw e;
  }
}

test('SIGKILL during a ten-year catch-up: every date booked once', async () => {
  let s = await start();
  const cookie = await register(s, { email: 'crash@example.com' });
  const user = s.db("SELECT id FROM users WHERE email = 'crash@example.com'").trim();
  await s.kill();
  const rules = Array.from({ length: RULES }, (_, i) => `(${user}, 1, 'Täglich ${i}', 'expense', 'daily', '2016-03-15 00:00:00+00:00')`);
  sqlite(dbFile, `INSERT INTO recurrence_rules (user_id, amount, description, type, interval, start_date) VALUES ${rules.join(',')}`);
  // 2016-03-15 to 2026-03-15, both included.
  const expected = (Date.UTC(2026, 2, 15) - Date.UTC(2016, 2, 15)) / 86400000 + 1;

  for (let round = 1; round <= 8; round++) {
    s = await start();
    let dead = false;
    const killAfter = 5 + Math.floor(Math.random() * 120);
    const killing = new Promise((r) => setTimeout(r, killAfter)).then(() => {
      dead = true;
      return s.kill();
    });
    await Promise.all([loads(s, cookie, () => dead), loads(s, cookie, () => dead), killing]);
    assert.equal(sqlite(dbFile, 'PRAGMA integrity_check').trim(), 'ok', `round ${round}`);
    const journal = fs.existsSync(`${dbFile}-journal`) ? ', hot journal left' : '';
    console.log(`round ${round}: killed after ${killAfter} ms, ${sqlite(dbFile, 'SELECT count(*) FROM transactions').trim()} booked${journal}`);
  }

  // A last start finishes whatever is left.
  s = await start();
  for (let i = 0; i < 40; i++) await s.request('GET', '/', { cookie });
  await s.stop();
  assert.equal(sqlite(dbFile, 'PRAGMA integrity_check').trim(), 'ok');
  const perRule = sqliteRows(dbFile, `SELECT r.id, r.last_generated, count(t.id) AS n, count(DISTINCT t.date) AS dates, max(t.date) AS last
    FROM recurrence_rules r LEFT JOIN transactions t ON t.recurrence_rule_id = r.id GROUP BY r.id`);
  assert.equal(perRule.length, RULES);
  for (const r of perRule) {
    assert.deepEqual([r.n, r.dates], [expected, expected], `rule ${r.id}`);
    assert.equal(r.last_generated, r.last, `rule ${r.id}`);
    assert.equal(r.last, '2026-03-15 00:00:00+00:00');
  }
});
