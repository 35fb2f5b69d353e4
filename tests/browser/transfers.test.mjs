// Transfers in Chromium: the dialog opens from "🔁 Umbuchung" on the first
// and second account by name, takes a German amount, lists the transfer as a
// row of its own, opens filled in for an edit and deletes after asking; the
// accounts page shows the balances it moved.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { appPerFile, assertNoProblems, registerByRequest, screenshot, waitForTailwind } from './harness.mjs';

const app = appPerFile();
const { sql } = app;

// Accepts the next confirm and resolves with its message.
function nextConfirm(page) {
  return new Promise((resolve) => {
    page.once('dialog', async (dialog) => {
      const message = dialog.message();
      await dialog.accept();
      resolve(message);
    });
  });
}

test('create, list, edit and delete a transfer through its dialog', async () => {
  const { page, context, problems } = await app.newPage({ viewport: { width: 1280, height: 900 } });
  const { user } = await registerByRequest(app.server, context, { name: 'Ulla Umbuchung' });
  // Typed long ago, so the transfer of today moves both balances.
  for (const [name, balance] of [['Tagesgeld', 0], ['Girokonto', 500]]) {
    sql(`INSERT INTO bank_accounts (user_id, name, bank, balance, account_type, created_at, updated_at)
         VALUES (${user}, '${name}', 'Bank', ${balance}, 'checking', '2020-01-01 00:00:00+00:00', '2020-01-01 00:00:00+00:00')`);
  }
  await page.goto('/transactions');
  await waitForTailwind(page);

  const dialog = page.locator('#transferModal');
  assert.equal(await dialog.isVisible(), false);
  await page.getByRole('button', { name: '🔁 Umbuchung' }).click();
  assert.ok(await dialog.isVisible());
  // "Von Konto" on the first account by name, "Auf Konto" on the second.
  const selected = async (label) => (await dialog.getByLabel(label).locator('option:checked').innerText()).trim();
  assert.equal(await selected('Von Konto'), 'Girokonto (Bank)');
  assert.equal(await selected('Auf Konto'), 'Tagesgeld (Bank)');
  const amount = dialog.getByLabel('Betrag');
  assert.deepEqual([await amount.getAttribute('type'), await amount.getAttribute('inputmode'), await amount.getAttribute('placeholder')], ['text', 'decimal', '0,00']);
  await amount.fill('1.250,50');
  await dialog.getByLabel('Beschreibung').fill('Sparrate');
  await screenshot(page, 'transfer-dialog');
  await Promise.all([page.waitForURL('**/transactions?success=transfer_created'), dialog.getByRole('button', { name: 'Umbuchen' }).click()]);
  await waitForTailwind(page);
  assert.equal((await page.locator('#flash').innerText()).trim(), 'Umbuchung gespeichert.');

  const row = page.locator('tr', { hasText: 'Sparrate' });
  assert.equal(await row.count(), 1);
  const cells = (await row.locator('td').allInnerTexts()).map((t) => t.trim());
  // The first cell is the selection column, empty for a transfer.
  assert.equal(cells[0], '');
  assert.equal(cells[2], '🔁 Sparrate');
  assert.equal(cells[3], 'Umbuchung');
  assert.equal(cells[4], 'Girokonto → Tagesgeld');
  assert.equal(cells[5], '1.250,50 €');
  assert.equal(await row.locator('.edit-transaction, .delete-transaction, .select-transaction').count(), 0);

  // The edit opens the same dialog filled in from the page.
  await row.locator('.edit-transfer').click();
  assert.equal((await dialog.locator('h3').innerText()).trim(), 'Umbuchung bearbeiten');
  assert.equal(await amount.inputValue(), '1250,50');
  assert.equal(await selected('Von Konto'), 'Girokonto (Bank)');
  assert.equal(await dialog.getByLabel('Beschreibung').inputValue(), 'Sparrate');
  await dialog.getByLabel('Von Konto').selectOption({ label: 'Tagesgeld (Bank)' });
  await dialog.getByLabel('Auf Konto').selectOption({ label: 'Girokonto (Bank)' });
  await amount.fill('20');
  await Promise.all([page.waitForURL('**/transactions?success=transfer_updated'), dialog.getByRole('button', { name: 'Speichern' }).click()]);
  await waitForTailwind(page);
  assert.equal((await row.locator('td').nth(4).innerText()).trim(), 'Tagesgeld → Girokonto');

  // The same account twice is refused with its own message.
  await page.getByRole('button', { name: '🔁 Umbuchung' }).click();
  await dialog.getByLabel('Auf Konto').selectOption({ label: 'Girokonto (Bank)' });
  await amount.fill('5');
  await Promise.all([page.waitForURL('**/transactions?error=same_account'), dialog.getByRole('button', { name: 'Umbuchen' }).click()]);
  assert.equal((await page.locator('#flash').innerText()).trim(), 'Von- und Auf-Konto müssen verschieden sein.');

  await page.goto('/accounts');
  const main = await page.textContent('main');
  assert.ok(main.includes('520,00 €') && main.includes('-20,00 €'), main);

  await page.goto('/transactions');
  await waitForTailwind(page);
  const asked = nextConfirm(page);
  await Promise.all([page.waitForURL('**/transactions?success=transfer_deleted'), row.locator('.delete-transfer').click()]);
  assert.equal(await asked, 'Möchtest du diese Umbuchung wirklich löschen?');
  assert.equal(await page.locator('tr', { hasText: 'Sparrate' }).count(), 0);
  assert.equal(sql(`SELECT count(*) FROM transfers WHERE user_id = ${user}`), '0');
  assertNoProblems(problems);
});
