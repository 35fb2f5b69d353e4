// Amounts typed the German way into every amount field, key by key as a user
// types them, and the figure the database holds afterwards; the edit dialog
// shows the stored figure in German form again. Run in a German and an
// English browser (TALERWERK_BROWSER_LANG): the result must not differ.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { appPerFile, assertNoProblems, registerByRequest } from './harness.mjs';

const app = appPerFile();

// [typed, stored as SQL prints it with two decimals]
const typed = [['12,50', '12.50'], ['1.234,56', '1234.56'], ['1.000', '1000.00']];

// Each field: the page, the button that opens its dialog, the fields to fill
// besides the amount, the stored figure of the row the dialog wrote.
const fields = [
  {
    what: 'transaction', path: '/transactions', opener: '📝 Neue Transaktion', dialog: '#transactionModal',
    fill: async (d, tag) => d.getByLabel('Beschreibung').fill(tag),
    stored: (tag) => app.sql(`SELECT printf('%.2f', amount) FROM transactions WHERE description = '${tag}'`),
  },
  {
    what: 'rule', path: '/transactions', opener: '🔄 Regelmäßige Transaktion', dialog: '#recurringModal',
    fill: async (d, tag) => {
      await d.getByLabel('Beschreibung').fill(tag);
      await d.getByLabel('Intervall').selectOption('monthly');
    },
    stored: (tag) => app.sql(`SELECT printf('%.2f', amount) FROM recurrence_rules WHERE description = '${tag}'`),
  },
  {
    what: 'transfer', path: '/transactions', opener: '🔁 Umbuchung', dialog: '#transferModal',
    fill: async (d, tag) => d.getByLabel('Beschreibung').fill(tag),
    stored: (tag) => app.sql(`SELECT printf('%.2f', amount) FROM transfers WHERE description = '${tag}'`),
  },
  {
    what: 'bank balance', path: '/accounts', opener: 'Bankkonto hinzufügen', dialog: '#bankAccountModal',
    fill: async (d, tag) => {
      await d.getByLabel('Kontoname').fill(tag);
      await d.getByLabel('Bankname').fill('Sparkasse');
      await d.getByLabel('Kontotyp').selectOption('checking');
    },
    stored: (tag) => app.sql(`SELECT printf('%.2f', balance) FROM bank_accounts WHERE name = '${tag}'`),
  },
  {
    what: 'depot value', path: '/accounts', opener: 'Depot hinzufügen', dialog: '#depotModal',
    fill: async (d, tag) => {
      await d.getByLabel('Depotname').fill(tag);
      await d.getByLabel('Broker').fill('Trade Republic');
    },
    stored: (tag) => app.sql(`SELECT printf('%.2f', total_value) FROM depots WHERE name = '${tag}'`),
  },
];

describe('amount fields', () => {
  test('"12,50", "1.234,56" and "1.000" typed into each amount field are stored as typed', async () => {
    const { page, context, problems } = await app.newPage({ viewport: { width: 1280, height: 900 } });
    const { user } = await registerByRequest(app.server, context);
    // Two accounts, so the transfer dialog has both sides.
    app.sql(`INSERT INTO bank_accounts (user_id, name, bank, account_type) VALUES (${user}, 'Girokonto', 'Bank', 'checking'), (${user}, 'Tagesgeld', 'Bank', 'savings')`);
    let serial = 0;
    for (const field of fields) {
      for (const [text, want] of typed) {
        const tag = `${field.what} ${++serial}`;
        await page.goto(field.path);
        await page.getByRole('button', { name: field.opener }).click();
        const dialog = page.locator(field.dialog);
        await field.fill(dialog, tag);
        const amount = dialog.locator('input[inputmode="decimal"]');
        await amount.fill('');
        await amount.pressSequentially(text);
        assert.equal(await amount.inputValue(), text, `${field.what}: the field keeps what was typed`);
        await Promise.all([
          page.waitForResponse((r) => r.request().method() === 'GET' && /[?&]success=/.test(r.url())),
          dialog.locator('button[type="submit"]').click(),
        ]);
        assert.equal(field.stored(tag), want, `${field.what}: "${text}"`);
      }
    }
    assertNoProblems(problems);
  });

  test('the edit dialog shows the stored figure in German form, and saving it keeps it', async () => {
    const { page, context, problems } = await app.newPage({ viewport: { width: 1280, height: 900 } });
    const { user } = await registerByRequest(app.server, context);
    app.sql(`INSERT INTO transactions (user_id, amount, description, type, date) VALUES (${user}, 123456.78, 'Sechsstellig', 'income', '2025-03-01 00:00:00+00:00')`);
    await page.goto('/transactions');
    await page.locator('tr', { hasText: 'Sechsstellig' }).locator('.edit-transaction').click();
    const amount = page.locator('#transactionModal').getByLabel('Betrag');
    assert.equal(await amount.inputValue(), '123456,78');
    await Promise.all([
      page.waitForResponse((r) => r.request().method() === 'GET' && r.url().includes('success=transaction_updated')),
      page.locator('#transactionModal').getByRole('button', { name: 'Speichern' }).click(),
    ]);
    assert.equal(app.sql("SELECT printf('%.2f', amount) FROM transactions WHERE description = 'Sechsstellig'"), '123456.78');
    await page.getByText('+123.456,78 €').waitFor();
    assertNoProblems(problems);
  });
});

describe('messages', () => {
  test('a delete shows its own message once; a reload does not repeat it', async () => {
    const { page, context, problems } = await app.newPage();
    const { user } = await registerByRequest(app.server, context);
    app.sql(`INSERT INTO bank_accounts (user_id, name, bank, account_type) VALUES (${user}, 'Altes Konto', 'Bank', 'checking')`);
    // The address still holds an earlier save's message.
    await page.goto('/accounts?success=depot_updated');
    assert.equal(new URL(page.url()).search, '', 'the message leaves the address once shown');
    page.once('dialog', (d) => d.accept());
    await Promise.all([
      page.waitForEvent('load'),
      page.locator('div.shadow', { hasText: 'Altes Konto' }).getByRole('button', { name: 'Löschen' }).click(),
    ]);
    assert.equal((await page.locator('#flash').innerText()).trim(), 'Bankkonto gelöscht.');
    assert.equal(new URL(page.url()).search, '');
    await page.reload();
    assert.equal(await page.locator('#flash').count(), 0);
    assertNoProblems(problems);
  });
});
