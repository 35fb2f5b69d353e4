// The accounts page in Chromium: both dialogs open and close, a bank account
// and a depot are added and listed, and the new account is offered in the
// transaction dialogs.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import {
  appPerFile,
  assertNoProblems,
  registerByRequest,
  screenshot,
  waitForTailwind,
} from './harness.mjs';

const app = appPerFile();

async function signedInOnAccounts() {
  const opened = await app.newPage({ viewport: { width: 1280, height: 900 } });
  await registerByRequest(app.server, opened.context, { name: 'Konrad Konto', password: 'passwort1' });
  await opened.page.goto('/accounts');
  await waitForTailwind(opened.page);
  return opened;
}

const { sql } = app;
const hidden = (page, id) => page.$eval(`#${id}`, (el) => el.classList.contains('hidden'));

describe('dialogs', () => {
  for (const [button, id] of [['Bankkonto hinzufügen', 'bankAccountModal'], ['Depot hinzufügen', 'depotModal']]) {
    test(`${id}: opens, stays open on a click inside, closes by Abbrechen and by the overlay`, async () => {
      const { page, problems } = await signedInOnAccounts();
      assert.equal(await hidden(page, id), true);
      await page.click(`button:has-text("${button}")`);
      assert.equal(await hidden(page, id), false);
      assert.ok(await page.isVisible(`#${id} form`));

      await page.click(`#${id} h3`);
      assert.equal(await hidden(page, id), false, 'a click inside the box keeps it open');
      await page.click(`#${id} button:has-text("Abbrechen")`);
      assert.equal(await hidden(page, id), true);

      await page.click(`button:has-text("${button}")`);
      await page.mouse.click(5, 5);  // the overlay covers the whole window
      assert.equal(await hidden(page, id), true);
      assertNoProblems(problems);
    });
  }
});

describe('adding', () => {
  test('a bank account and a depot are listed, and the account is a choice in the transaction dialogs', async () => {
    const { page, problems } = await signedInOnAccounts();
    assert.ok(await page.isVisible('text=Keine Bankkonten'));
    assert.ok(await page.isVisible('text=Keine Depots'));

    await page.click('button:has-text("Bankkonto hinzufügen")');
    await page.fill('#bank-name', 'Hauptkonto');
    await page.fill('#bank-bank-name', 'Sparkasse');
    await page.selectOption('#bank-account-type', 'savings');
    await page.fill('#bank-iban', 'DE89 3704 0044 0532 0130 00');
    await page.fill('#bank-balance', '1234.5');
    await Promise.all([page.waitForURL('**/accounts?success=bank_created'), page.click('#bankAccountModal button[type="submit"]')]);

    await page.click('button:has-text("Depot hinzufügen")');
    await page.fill('#depot-name', 'Hauptdepot');
    await page.fill('#depot-broker-name', 'Trade Republic');
    await page.fill('#depot-number', '987');
    await page.fill('#depot-value', '99.99');
    await Promise.all([page.waitForURL('**/accounts?success=depot_created'), page.click('#depotModal button[type="submit"]')]);

    const main = await page.textContent('main');
    for (const text of ['Hauptkonto', 'Sparkasse', 'DE89 3704 0044 0532 0130 00', '1.234,50 €', 'Hauptdepot', 'Trade Republic', 'Depot: 987', '99,99 €']) {
      assert.ok(main.includes(text), text);
    }
    assert.ok(!main.includes('Keine Bankkonten'));
    // "savings" is stored as sent and shown with the dialog's own word.
    assert.ok(main.includes('Sparkonto'));
    assert.equal(sql("SELECT account_type FROM bank_accounts WHERE name = 'Hauptkonto'"), 'savings');
    // The last save is confirmed at the top of the content.
    assert.equal((await page.getByRole('status').innerText()).trim(), 'Depot hinzugefügt.');
    await screenshot(page, 'accounts');

    await page.goto('/transactions');
    for (const form of ['#transactionModal', '#recurringModal']) {
      const options = await page.$$eval(`${form} select[name="bank_account_id"] option`, (os) => os.map((o) => o.textContent));
      assert.deepEqual(options, ['Ohne Konto', 'Hauptkonto (Sparkasse)']);
    }
    assertNoProblems(problems);
  });
});
