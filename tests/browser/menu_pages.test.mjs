// Reports, profile and settings in Chromium: the two report charts drawn and
// the year switch, the password form, the CSV download; screenshots at 1280
// and 375 px.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { describe, test } from 'node:test';

import {
  appPerFile,
  assertNoProblems,
  drawnCharts,
  registerThroughForm,
  screenshot,
  waitForTailwind,
} from './harness.mjs';

const app = appPerFile();

const thisYear = new Date().getFullYear();

function fill(email) {
  const db = app.server.db;
  const id = Number(db(`SELECT id FROM users WHERE email = '${email}'`).trim());
  db(`INSERT INTO categories (user_id, name) VALUES (${id}, 'Miete'), (${id}, 'Essen');`);
  const cats = db(`SELECT id FROM categories WHERE user_id = ${id} ORDER BY id`).trim().split('\n');
  const rows = [];
  for (let m = 1; m <= 12; m++) {
    const day = `${thisYear}-${String(m).padStart(2, '0')}-05`;
    rows.push(`(${id}, NULL, 2500, 'Gehalt', 'income', '${day} 00:00:00+00:00')`);
    rows.push(`(${id}, ${cats[0]}, 900, 'Miete', 'expense', '${day} 00:00:00+00:00')`);
    rows.push(`(${id}, ${cats[1]}, ${200 + 10 * m}, 'Einkauf; "Markt"', 'expense', '${day} 00:00:00+00:00')`);
  }
  rows.push(`(${id}, NULL, 77, 'Letztes Jahr', 'expense', '${thisYear - 1}-06-01 00:00:00+00:00')`);
  db(`INSERT INTO transactions (user_id, category_id, amount, description, type, date) VALUES ${rows.join(',')};`);
}

const chartsDrawn = (page) => drawnCharts(page, ['reportMonthsChart', 'reportCategoriesChart']);

describe('menu pages', () => {
  test('reports: both charts drawn, the year switch, the menu link', async () => {
    const { page, problems } = await app.newPage({ viewport: { width: 1280, height: 900 } });
    const { email } = await registerThroughForm(page);
    fill(email);
    await page.click('nav a[href="/reports"]');
    await page.waitForURL('**/reports');
    await waitForTailwind(page);
    const [months, categories] = await chartsDrawn(page);
    assert.equal(months.type, 'bar');
    assert.equal(months.labels, 12);
    assert.equal(categories.type, 'doughnut');
    assert.equal(categories.labels, 2);
    for (const c of [months, categories]) assert.ok(c.painted > c.total / 50, `${c.id}: ${c.painted} painted`);
    // A full-page shot resizes the page; let the charts settle after it.
    await page.setViewportSize({ width: 1280, height: 1600 });
    await page.waitForTimeout(800);
    await screenshot(page, 'reports-1280');

    await page.click('#prev-year');
    await page.waitForURL(`**/reports?year=${thisYear - 1}`);
    assert.equal(await page.textContent('#report-year'), String(thisYear - 1));
    const [, previous] = await chartsDrawn(page);
    assert.equal(previous.labels, 1); // "Ohne Kategorie" only

    await page.setViewportSize({ width: 375, height: 800 });
    await page.goto('/reports');
    await chartsDrawn(page);
    await page.waitForTimeout(800);
    await screenshot(page, 'reports-375');
    assertNoProblems(problems);
  });

  test('profile: the password form changes the password, a wrong one shows its box', async () => {
    const { page, problems } = await app.newPage({ viewport: { width: 1280, height: 900 } });
    const { email, password } = await registerThroughForm(page);
    await page.click('button[onclick="toggleUserMenu()"]');
    await page.click('#user-menu a[href="/profile"]');
    await page.waitForURL('**/profile');
    assert.equal(await page.inputValue('#profile-email'), email);

    await page.fill('#current-password', 'falsch');
    await page.fill('#new-password', 'neu-geheim');
    await page.fill('#new-password-confirm', 'neu-geheim');
    await Promise.all([page.waitForURL('**/profile?error=wrong_password'), page.click('#password-card button[type="submit"]')]);
    assert.equal(await page.textContent('#flash'), 'Das aktuelle Passwort ist falsch.');

    await page.fill('#current-password', password);
    await page.fill('#new-password', 'neu-geheim');
    await page.fill('#new-password-confirm', 'neu-geheim');
    await Promise.all([page.waitForURL('**/profile?success=password_changed'), page.click('#password-card button[type="submit"]')]);
    assert.equal(await page.textContent('#flash'), 'Passwort geändert.');
    await waitForTailwind(page);
    await screenshot(page, 'profile-1280');
    await page.setViewportSize({ width: 375, height: 800 });
    await screenshot(page, 'profile-375');

    const hash = app.server.db(`SELECT password_hash FROM users WHERE email = '${email}'`).trim();
    assert.match(hash, /^\$2a\$10\$/);
    assertNoProblems(problems);
  });

  test('settings: the CSV download carries the file name and the German form', async () => {
    const { page, problems } = await app.newPage({ viewport: { width: 1280, height: 900 }, acceptDownloads: true });
    const { email } = await registerThroughForm(page);
    fill(email);
    await page.goto('/settings');
    await waitForTailwind(page);
    await screenshot(page, 'settings-1280');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#export-csv')]);
    assert.match(download.suggestedFilename(), /^talerwerk-transaktionen-\d{4}-\d{2}-\d{2}\.csv$/);
    const bytes = fs.readFileSync(await download.path());
    assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
    const lines = bytes.toString('utf8').slice(1).split('\r\n');
    assert.equal(lines[0], 'Datum;Beschreibung;Betrag;Typ;Kategorie;Konto;Regelmäßig');
    assert.equal(lines[1], `05.12.${thisYear};"Einkauf; ""Markt""";-320,00;Ausgabe;Essen;;nein`);
    assert.equal(lines.at(-1), '');
    await page.setViewportSize({ width: 375, height: 800 });
    await screenshot(page, 'settings-375');
    assertNoProblems(problems);
  });
});
