// The import dialog in Chromium: it opens from the transactions page, sends
// a statement file with the chosen account, and the booked entries appear in
// the list.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';

import {
  appPerFile,
  assertNoProblems,
  registerByRequest,
  screenshot,
  waitForTailwind,
} from './harness.mjs';
import { repoRoot } from '../server/harness.mjs';

const app = appPerFile();
const { sql } = app;

test('a CAMT.053 file imported through the dialog lands in the list of the chosen account', async () => {
  const { page, context, problems } = await app.newPage({ viewport: { width: 1280, height: 900 } });
  const { user } = await registerByRequest(app.server, context, { name: 'Ida Import' });
  sql(`INSERT INTO bank_accounts (user_id, name, bank, account_type) VALUES (${user}, 'Girokonto', 'Sparkasse', 'checking'), (${user}, 'Tagesgeld', 'DKB', 'savings')`);
  const account = sql(`SELECT id FROM bank_accounts WHERE user_id = ${user} AND name = 'Tagesgeld'`);
  await page.goto('/transactions');
  await waitForTailwind(page);

  const dialog = page.locator('#importModal');
  assert.equal(await dialog.isVisible(), false);
  await page.getByRole('button', { name: '📥 Importieren' }).click();
  assert.ok(await dialog.isVisible());
  // Abbrechen closes it; the button opens it again.
  await dialog.getByRole('button', { name: 'Abbrechen' }).click();
  assert.equal(await dialog.isVisible(), false);
  await page.getByRole('button', { name: '📥 Importieren' }).click();

  const select = dialog.getByLabel('Bankkonto');
  assert.deepEqual(await select.locator('option').allInnerTexts(), ['Wählen...', 'Girokonto (Sparkasse)', 'Tagesgeld (DKB)']);
  await dialog.getByLabel('CAMT (XML), MT940 oder CSV').setInputFiles(path.join(repoRoot, 'tests/import/fixtures/camt053-v02-statement.xml'));
  await select.selectOption({ label: 'Tagesgeld (DKB)' });
  await screenshot(page, 'import-dialog');
  await Promise.all([
    page.waitForURL((url) => url.search === '?success=imported&count=2&skipped=2&categorized=0'),
    dialog.getByRole('button', { name: 'Importieren', exact: true }).click(),
  ]);
  const booked = page.locator('tr', { hasText: 'Stadtwerke München' });
  assert.deepEqual(
    (await booked.locator('td').allInnerTexts()).slice(1, 5).map((t) => t.trim()),
    ['03.03.2025', 'Stadtwerke München', 'Ohne Kategorie', 'Tagesgeld'],
  );
  assert.equal(sql(`SELECT COUNT(*) FROM transactions WHERE bank_account_id = ${account}`), '2');
  assertNoProblems(problems);
});
