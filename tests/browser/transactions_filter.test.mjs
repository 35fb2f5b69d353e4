// The transactions list in Chromium: filtering through the form, paging by
// its links with the filter kept, and categorising and deleting the rows
// ticked in the list through the bulk bar.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { appPerFile, assertNoProblems, registerByRequest, screenshot, waitForTailwind } from './harness.mjs';

const app = appPerFile();
const { sql } = app;

// The filter form's fields (the dialogs have fields of the same names).
const field = (page, label) => page.locator('#filter-form').getByLabel(label, { exact: true });
const descriptions = async (page) =>
  (await page.locator('tbody tr').filter({ has: page.locator('.select-transaction') }).locator('td:nth-child(3)').allInnerTexts()).map((t) => t.trim());

test('filter, page and bulk-categorise through the page', async () => {
  const { page, context, problems } = await app.newPage({ viewport: { width: 1280, height: 900 } });
  const { user } = await registerByRequest(app.server, context, { name: 'Fiona Filter' });
  sql(`INSERT INTO categories (user_id, name, icon) VALUES (${user}, 'Lebensmittel', '🛒'), (${user}, 'Haushalt', '🏠')`);
  sql(`INSERT INTO bank_accounts (user_id, name, bank, account_type) VALUES (${user}, 'Girokonto', 'Sparkasse', 'checking')`);
  // 60 shop visits on 60 days of 2025 and 5 rows of another kind.
  sql(`WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60)
    INSERT INTO transactions (user_id, amount, description, type, date)
    SELECT ${user}, i, printf('Markt Einkauf %02d', i), 'expense', date('2025-01-01', '+' || i || ' days') || ' 00:00:00+00:00' FROM n`);
  sql(`WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5)
    INSERT INTO transactions (user_id, amount, description, type, date)
    SELECT ${user}, 1000, printf('Gehalt %d', i), 'income', date('2025-01-01', '+' || (i * 10) || ' days') || ' 00:00:00+00:00' FROM n`);

  await page.goto('/transactions');
  await waitForTailwind(page);
  assert.equal(await page.locator('#filter-count').innerText(), '65 Transaktionen');

  // A search typed into the form: the words in any case, any part of the text.
  await field(page, 'Suche').fill('markt EINKAUF');
  await field(page, 'Typ').selectOption({ label: 'Ausgabe' });
  await Promise.all([page.waitForURL(/\?q=markt\+EINKAUF&/), page.getByRole('button', { name: 'Filtern' }).click()]);
  assert.equal(await page.locator('#filter-count').innerText(), '60 Transaktionen');
  assert.equal(await field(page, 'Suche').inputValue(), 'markt EINKAUF');
  assert.equal(await field(page, 'Typ').inputValue(), 'expense');
  assert.equal((await descriptions(page)).length, 50);
  assert.equal((await descriptions(page))[0], 'Markt Einkauf 60');
  assert.ok((await page.locator('#page-line').innerText()).includes('Seite 1 von 2'));
  await screenshot(page, 'transactions-filtered');

  // The next page keeps the filter.
  await Promise.all([page.waitForURL(/page=2/), page.getByRole('link', { name: 'Ältere →' }).click()]);
  assert.deepEqual(await descriptions(page), Array.from({ length: 10 }, (_, i) => `Markt Einkauf ${String(10 - i).padStart(2, '0')}`));
  assert.equal(await field(page, 'Suche').inputValue(), 'markt EINKAUF');
  assert.equal(await page.getByRole('link', { name: 'Ältere →' }).count(), 0);

  // Two rows ticked, a category chosen, "Kategorie zuweisen": back on the same page and filter.
  await page.locator('tr', { hasText: 'Markt Einkauf 03' }).locator('.select-transaction').check();
  await page.locator('tr', { hasText: 'Markt Einkauf 07' }).locator('.select-transaction').check();
  await page.locator('#bulk-category').selectOption({ label: 'Haushalt 🏠' });
  await Promise.all([
    page.waitForURL((url) => url.search.includes('success=bulk_updated')),
    page.getByRole('button', { name: 'Kategorie zuweisen' }).click(),
  ]);
  const url = new URL(page.url());
  assert.equal(url.searchParams.get('q'), 'markt EINKAUF');
  assert.equal(url.searchParams.get('page'), '2');
  assert.equal(await page.locator('#flash').innerText(), '2 Transaktionen geändert.');
  assert.ok((await page.locator('tr', { hasText: 'Markt Einkauf 03' }).innerText()).includes('Haushalt 🏠'));
  assert.equal(sql(`SELECT group_concat(t.description) FROM transactions t JOIN categories c ON c.id = t.category_id WHERE c.name = 'Haushalt'`), 'Markt Einkauf 03,Markt Einkauf 07');

  // A single row's delete also comes back to this filter and page.
  page.once('dialog', (dialog) => dialog.accept());
  await Promise.all([
    page.waitForURL((u) => u.search.includes('success=transaction_deleted')),
    page.locator('tr', { hasText: 'Markt Einkauf 05' }).locator('.delete-transaction').click(),
  ]);
  const afterDelete = new URL(page.url());
  assert.equal(afterDelete.searchParams.get('q'), 'markt EINKAUF');
  assert.equal(afterDelete.searchParams.get('page'), '2');
  assert.equal(await page.locator('#flash').innerText(), 'Transaktion gelöscht.');
  assert.equal(await page.locator('tr', { hasText: 'Markt Einkauf 05' }).count(), 0);

  // The category filter now finds them; the header box ticks every row; the delete asks first.
  await page.goto('/transactions');
  await field(page, 'Kategorie').selectOption({ label: 'Haushalt 🏠' });
  await Promise.all([page.waitForURL(/category=/), page.getByRole('button', { name: 'Filtern' }).click()]);
  assert.deepEqual(await descriptions(page), ['Markt Einkauf 07', 'Markt Einkauf 03']);
  await page.locator('#select-all').check();
  let asked = '';
  page.once('dialog', async (dialog) => {
    asked = dialog.message();
    await dialog.dismiss();
  });
  await page.locator('#bulk-delete').click();
  assert.equal(asked, 'Möchtest du die ausgewählten Transaktionen wirklich löschen?');
  assert.equal(sql(`SELECT count(*) FROM transactions WHERE user_id = ${user}`), '64');
  page.once('dialog', (dialog) => dialog.accept());
  await Promise.all([
    page.waitForURL((u) => u.search.includes('success=bulk_deleted')),
    page.locator('#bulk-delete').click(),
  ]);
  assert.equal(await page.locator('#flash').innerText(), '2 Transaktionen gelöscht.');
  assert.ok((await page.locator('tbody').first().innerText()).includes('Keine Transaktionen gefunden.'));
  assert.equal(sql(`SELECT count(*) FROM transactions WHERE user_id = ${user}`), '62');

  // "Zurücksetzen" leads back to the whole list.
  await page.getByRole('link', { name: 'Zurücksetzen' }).click();
  await page.waitForURL((u) => u.search === '');
  assert.equal(await page.locator('#filter-count').innerText(), '62 Transaktionen');
  assertNoProblems(problems);
});
