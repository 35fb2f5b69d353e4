// The reports page and /api/reports (the server runs in Europe/Berlin).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, register } from './harness.mjs';

let s;
let cookie;
before(async () => {
  s = await startServer();
  cookie = await register(s, { email: 'rep@example.org' });
  await register(s, { email: 'rep-other@example.org' });
  const u = s.db("SELECT id FROM users WHERE email = 'rep@example.org'").trim();
  const o = s.db("SELECT id FROM users WHERE email = 'rep-other@example.org'").trim();
  s.db(`INSERT INTO categories (user_id, name) VALUES (${u}, 'Miete'), (${o}, 'Fremd');
        INSERT INTO transactions (user_id, category_id, amount, description, type, date) VALUES
          (${u}, NULL, 3000, 'Gehalt', 'income', '2025-01-01 00:00:00+00:00'),
          (${u}, 1, 900, 'Miete', 'expense', '2025-03-01 00:00:00+00:00'),
          (${u}, NULL, 100, 'Bar', 'expense', '2025-12-31 23:30:00+00:00'),
          (${u}, NULL, 300, 'Bar', 'transfer', '2025-12-31 22:30:00+00:00'),
          (${o}, 2, 5, 'Fremd', 'expense', '2025-03-01 00:00:00+00:00');`);
});
after(async () => s.stop());

test('the JSON: days by their instant, other types as expenses, another user left out', async () => {
  const r = await s.request('GET', '/api/reports?year=2025', { cookie });
  assert.equal(r.status, 200);
  assert.equal(r.headers['content-type'], 'application/json; charset=utf-8');
  const doc = JSON.parse(r.body);
  assert.equal(doc.year, 2025);
  assert.equal(doc.months.length, 12);
  assert.ok(r.body.startsWith('{"categories":[{"category_id":1,"count":1,"name":"Miete","total":900},'));
  assert.ok(r.body.includes('{"expenses":0,"income":3000,"month":"2025-01"}'));
  assert.ok(r.body.includes('{"expenses":900,"income":0,"month":"2025-03"}'));
  // 23:30 UTC on 31 December is 2026 in Berlin; 22:30 UTC is still 2025.
  assert.ok(r.body.includes('{"expenses":300,"income":0,"month":"2025-12"}'));
  assert.deepEqual(doc.categories[1], { category_id: 0, count: 1, name: 'Ohne Kategorie', total: 300 });
  assert.ok(r.body.endsWith('],"year":2025}'));
  const next = JSON.parse((await s.request('GET', '/api/reports?year=2026', { cookie })).body);
  assert.equal(next.months[0].expenses, 100);
});

test('a bad year falls back to the current one on both routes', async () => {
  const current = new Date().getFullYear();
  for (const year of ['', '20x5', '202', '20255', '%202025']) {
    const doc = JSON.parse((await s.request('GET', `/api/reports?year=${year}`, { cookie })).body);
    assert.equal(doc.year, current, year);
    const page = await s.request('GET', `/reports?year=${year}`, { cookie });
    assert.ok(page.body.includes(`id="report-year" class="px-3 py-2 text-lg font-semibold text-gray-900">${current}</span>`), year);
  }
});

test('the page: months with totals, shares with a comma, year links, the chart script', async () => {
  const r = await s.request('GET', '/reports?year=2025', { cookie });
  assert.equal(r.status, 200);
  assert.match(r.body, /<title>Berichte - Talerwerk<\/title>/);
  assert.ok(r.body.includes('href="/reports?year=2024"') && r.body.includes('href="/reports?year=2026"'));
  assert.ok(r.body.includes('3.000,00 €') && r.body.includes('1.200,00 €') && r.body.includes('1.800,00 €'));
  assert.ok(r.body.includes('75,0 %') && r.body.includes('25,0 %'));
  assert.ok(r.body.includes('/static/js/reports-charts.js'));
  assert.ok(!r.body.includes('Fremd'));
});

test('the guard: redirect for the page, 401 JSON for the script', async () => {
  assert.equal((await s.request('GET', '/reports')).headers.location, '/login?error=required');
  const api = await s.request('GET', '/api/reports');
  assert.equal(api.status, 401);
  assert.equal(api.body, '{"error":"Nicht angemeldet"}');
});
