// The dashboard's charts in Chromium: three drawn canvases for a user with a
// few months of data, the stand-in messages, and the way to the login when
// the document answers 401.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import {
  appPerFile,
  assertNoProblems,
  drawnCharts,
  registerThroughForm,
  screenshot,
  waitForTailwind,
} from './harness.mjs';

const canvasIds = ['monthlyChart', 'incomeExpenseChart', 'trendChart'];

const app = appPerFile();

// A local calendar day of the server (Europe/Berlin) `back` days ago, as
// YYYY-MM-DD.
function serverDay(back = 0) {
  return new Intl.DateTimeFormat('en-CA', {
    timeZone: process.env.TZ ?? 'Europe/Berlin', year: 'numeric', month: '2-digit', day: '2-digit',
  }).format(new Date(Date.now() - back * 86400000));
}

// Income and expenses on the 10th of each of the last four months and on a
// few of the last days.
function fillTransactions(email) {
  const id = Number(app.server.db(`SELECT id FROM users WHERE email = '${email}'`).trim());
  const rows = [];
  const add = (amount, type, day, description) =>
    rows.push(`(${id}, ${amount}, '${description}', '${type}', '${day} 12:00:00+00:00', 0, '${day} 12:00:00+01:00', '${day} 12:00:00+01:00')`);
  const today = serverDay();
  for (let k = 0; k < 4; k++) {
    const d = new Date(`${today.slice(0, 7)}-10T12:00:00Z`);
    d.setUTCMonth(d.getUTCMonth() - k);
    const day = d.toISOString().slice(0, 10);
    add(2400 + 100 * k, 'income', day, `Gehalt ${k}`);
    add(900 + 250 * k, 'expense', day, `Miete ${k}`);
  }
  for (const back of [0, 3, 9, 20]) {
    add(45.9 + back, 'expense', serverDay(back), `Einkauf ${back}`);
    if (back % 2 === 1) add(120, 'income', serverDay(back), `Verkauf ${back}`);
  }
  app.server.db(`INSERT INTO transactions (user_id, amount, description, type, date, is_recurring, created_at, updated_at) VALUES ${rows.join(',')};`);
}

// An empty bank account: past the first visit, so the charts are there.
function addAccount(email) {
  app.server.db(`INSERT INTO bank_accounts (user_id, name, bank, account_type, balance) SELECT id, 'Girokonto', 'Sparkasse', 'checking', 0 FROM users WHERE email = '${email}'`);
}

describe('dashboard charts', () => {
  test('a user with a few months of data sees three drawn charts', async () => {
    const { page, problems } = await app.newPage({ viewport: { width: 1280, height: 900 } });
    const { email } = await registerThroughForm(page);
    fillTransactions(email);
    await page.goto('/');
    await waitForTailwind(page);
    for (const { id, painted, total } of await drawnCharts(page, canvasIds)) {
      assert.ok(painted > total / 50, `${id}: ${painted} of ${total} pixels painted`);
    }

    const charts = await page.evaluate(() =>
      ['monthlyChart', 'incomeExpenseChart', 'trendChart'].map((id) => {
        const chart = Chart.getChart(id);
        return {
          labels: chart.data.labels,
          datasets: chart.data.datasets.map((d) => [d.type, d.label]),
          tooltip: chart.options.plugins.tooltip.callbacks.label({ dataset: { label: 'Einnahmen' }, raw: 2400.5 }),
          tick: chart.options.scales.y.ticks.callback(7000),
        };
      }));
    const [monthly, weekly, trend] = charts;
    assert.equal(monthly.labels.length, 12);
    assert.deepEqual(monthly.datasets, [['bar', 'Einnahmen'], ['bar', 'Ausgaben'], ['line', 'Saldo']]);
    assert.equal(weekly.labels.length, 4);
    assert.match(weekly.labels[3], /^KW \d+$/);
    assert.deepEqual(weekly.datasets, [['bar', 'Einnahmen'], ['bar', 'Ausgaben']]);
    assert.equal(trend.labels.length, 30);
    const [, m, d] = serverDay().split('-');
    assert.equal(trend.labels[29], `${d}.${m}.`);
    assert.deepEqual(trend.datasets, [['line', 'Saldo'], ['bar', 'Einnahmen'], ['bar', 'Ausgaben']]);
    // de-DE euro amounts: comma, grouping point, the sign after a space.
    assert.equal(monthly.tooltip.replace(/\s/g, ' '), 'Einnahmen: 2.400,50 €');
    // The value axis in whole euros.
    assert.equal(monthly.tick.replace(/\s/g, ' '), '7.000 €');

    await page.locator('#trendChart').scrollIntoViewIfNeeded();
    await screenshot(page, 'dashboard-charts');
    assertNoProblems(problems);
  });

  test('on a phone every month and week keeps its label, uncut, and the axis shows whole euros', async () => {
    const { page, problems } = await app.newPage({ viewport: { width: 375, height: 812 } });
    const { email } = await registerThroughForm(page);
    fillTransactions(email);
    await page.goto('/');
    await drawnCharts(page, canvasIds);
    const axes = await page.evaluate((ids) => ids.map((id) => {
      const chart = Chart.getChart(id);
      const x = chart.scales.x;
      return {
        id,
        labels: chart.data.labels.length,
        shown: x.ticks.length,
        inside: x.bottom <= chart.height + 0.5 && x.left >= -0.5 && x.right <= chart.width + 0.5,
        values: chart.scales.y.ticks.map((t) => chart.options.scales.y.ticks.callback(t.value)),
      };
    }), canvasIds);
    for (const a of axes) {
      if (a.id !== 'trendChart') assert.equal(a.shown, a.labels, `${a.id}: every label shown`);
      assert.ok(a.inside, `${a.id}: the labels fit the canvas`);
      for (const v of a.values) assert.match(v.replace(/\s/g, ' '), /^-?\d{1,3}(\.\d{3})* €$/, `${a.id}: ${v}`);
    }
    await screenshot(page, 'dashboard-charts-phone');
    assertNoProblems(problems);
  });

  // Both chart scripts are async; the charts are drawn whichever runs first.
  for (const { late, early, ran } of [
    { late: 'charts-common.js', early: 'dashboard-charts.js', ran: () => Array.isArray(window.talerwerkCharts) },
    { late: 'dashboard-charts.js', early: 'charts-common.js', ran: () => window.talerwerkCharts?.push !== undefined && !Array.isArray(window.talerwerkCharts) },
  ]) {
    test(`the charts are drawn when ${early} runs before ${late}`, async () => {
      const { page, problems } = await app.newPage();
      addAccount((await registerThroughForm(page)).email);
      await page.route(`**/static/js/${late}`, async (route) => {
        await page.waitForFunction(ran);
        await route.continue();
      });
      await page.goto('/');
      await drawnCharts(page, canvasIds);
      assertNoProblems(problems);
    });
  }

  test('a signed-out fetch sends the page to the login', async () => {
    const { page, context, problems } = await app.newPage();
    addAccount((await registerThroughForm(page)).email);
    // The page is already here when the chart script loads; the session ends
    // in between, so the document answers 401.
    await page.route('**/static/js/dashboard-charts.js', async (route) => {
      await context.clearCookies();
      await route.continue();
    });
    await Promise.all([
      page.waitForURL((url) => url.pathname === '/login' && url.search === '?error=required'),
      page.goto('/'),
    ]);
    assertNoProblems(problems);
  });

  test('a failing document leaves a message in place of each chart', async () => {
    const { page, problems } = await app.newPage();
    addAccount((await registerThroughForm(page)).email);
    await page.route('**/api/dashboard-data', (route) =>
      route.fulfill({ status: 500, contentType: 'application/json; charset=utf-8', body: '{"error":"x"}' }));
    await page.goto('/');
    await page.waitForSelector('.chart-message');
    const messages = await page.locator('.chart-message').allInnerTexts();
    assert.deepEqual(messages, Array(3).fill('Die Diagrammdaten konnten nicht geladen werden.'));
    assert.equal(await page.locator('canvas').count(), 0);
    assertNoProblems(problems);
  });

  test('without Chart.js the charts give way to a message', async () => {
    const { page, problems } = await app.newPage();
    addAccount((await registerThroughForm(page)).email);
    await page.route('**/static/vendor/chart.*', (route) =>
      route.fulfill({ status: 404, contentType: 'text/plain', body: 'not found' }));
    await page.goto('/');
    await page.waitForSelector('.chart-message');
    const messages = await page.locator('.chart-message').allInnerTexts();
    assert.deepEqual(messages, Array(3).fill('Die Diagramme können gerade nicht angezeigt werden.'));
    assertNoProblems(problems.filter((p) => !p.includes('/static/vendor/chart.')));
  });
});
