// Rules and budgets in Chromium: a rule added on a category's card sorts the
// rows of a statement imported afterwards, and a budget set in the category
// dialog shows its bar on the dashboard.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { appPerFile, assertNoProblems, registerByRequest, screenshot, waitForTailwind } from './harness.mjs';
import { tempDir } from '../server/harness.mjs';

const app = appPerFile();
const { sql } = app;

test('a rule sorts the imported rows, a budget shows its bar on the dashboard', async () => {
  const { page, context, problems } = await app.newPage({ viewport: { width: 1280, height: 900 } });
  const { user } = await registerByRequest(app.server, context, { name: 'Rita Regel' });
  sql(`INSERT INTO bank_accounts (user_id, name, bank, account_type) VALUES (${user}, 'Girokonto Haushalt und Alltag', 'Sparkasse', 'checking')`);

  // A category with a budget, through the dialog.
  await page.goto('/categories');
  await waitForTailwind(page);
  await page.getByRole('button', { name: 'Kategorie hinzufügen' }).click();
  const dialog = page.locator('#categoryModal');
  await dialog.getByLabel('Name').fill('Lebensmittel');
  await dialog.getByLabel('Monatsbudget (optional)').fill('250,00');
  await Promise.all([
    page.waitForURL((url) => url.search === '?success=category_created'),
    dialog.getByRole('button', { name: 'Hinzufügen' }).click(),
  ]);

  // A rule on its card, limited to no account.
  await page.getByLabel('Text enthält').fill('REWE');
  await Promise.all([
    page.waitForURL((url) => url.search === '?success=rule_created'),
    page.getByRole('button', { name: 'Regel hinzufügen' }).click(),
  ]);
  assert.ok(await page.getByText('enthält „REWE“').isVisible());

  // A statement of this month, imported through the transactions page.
  const now = new Date();
  const day = `${String(now.getDate()).padStart(2, '0')}.${String(now.getMonth() + 1).padStart(2, '0')}.${now.getFullYear()}`;
  const csv = 'Buchungstag;Verwendungszweck;Betrag\n' +
    `${day};Kartenzahlung REWE Markt GmbH Filiale 4711 Hauptstraße 12 Berlin;-187,50\n` +
    `${day};Gehalt Dezember Mustermann Consulting GmbH;3.250,00\n`;
  const file = path.join(tempDir('talerwerk-csv-'), 'umsatz.csv');
  fs.writeFileSync(file, csv);
  await page.goto('/transactions');
  await page.getByRole('button', { name: '📥 Importieren' }).click();
  const importDialog = page.locator('#importModal');
  await importDialog.getByLabel('CAMT (XML), MT940 oder CSV').setInputFiles(file);
  await importDialog.getByLabel('Bankkonto').selectOption({ index: 1 });
  await Promise.all([
    page.waitForURL((url) => url.searchParams.get('categorized') === '1'),
    importDialog.getByRole('button', { name: 'Importieren', exact: true }).click(),
  ]);
  assert.ok(await page.getByText('Import abgeschlossen: 2 neue Transaktionen, 0 übersprungen, 1 automatisch zugeordnet.').isVisible());
  const sorted = page.locator('tr', { hasText: 'REWE Markt' });
  assert.ok((await sorted.innerText()).includes('Lebensmittel'));

  // The dashboard's budgets card with its bar.
  await page.goto('/');
  await waitForTailwind(page);
  const card = page.locator('div.bg-white', { has: page.getByRole('heading', { name: 'Budgets diesen Monat' }) });
  const bar = card.getByRole('progressbar', { name: 'Budget Lebensmittel' });
  assert.equal(await bar.getAttribute('aria-valuenow'), '75');
  assert.ok(await card.getByText('187,50 € von 250,00 €').isVisible());
  assert.ok(await card.getByText('Noch 62,50 € übrig').isVisible());
  const width = await bar.locator('div').evaluate((el) => el.getBoundingClientRect().width / el.parentElement.getBoundingClientRect().width);
  assert.ok(Math.abs(width - 0.75) < 0.02, String(width));
  await screenshot(page, 'dashboard-budgets');
  assertNoProblems(problems);
});
