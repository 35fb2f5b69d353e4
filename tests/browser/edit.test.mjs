// Correcting and removing rows in Chromium: the categories page with its
// dialog, the edit dialogs filled in from the page (accounts, depots,
// transactions, rules), the delete buttons with their questions, and the
// answers when the server refuses or the session is gone.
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
const { sql } = app;

async function signedIn(path, viewport = { width: 1280, height: 900 }) {
  const opened = await app.newPage({ viewport });
  const { user } = await registerByRequest(app.server, opened.context, { name: 'Edda Edit' });
  const goto = async (target) => {
    await opened.page.goto(target);
    await waitForTailwind(opened.page);
  };
  return { ...opened, user, goto, path };
}

// Accepts the next confirm or alert and resolves with "type: message".
function nextDialog(page) {
  return new Promise((resolve) => {
    page.once('dialog', async (dialog) => {
      const seen = `${dialog.type()}: ${dialog.message()}`;
      await dialog.accept();
      resolve(seen);
    });
  });
}

async function until(condition, timeoutMs = 5000) {
  const deadline = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error('condition not met in time');
    await new Promise((r) => setTimeout(r, 20));
  }
}

const flashText = async (page) => (await page.locator('#flash').innerText()).trim();
const row = (page, text) => page.locator('tr', { hasText: text });
const values = (dialog, labels) => Promise.all(labels.map((l) => dialog.getByLabel(l, { exact: true }).inputValue()));

describe('categories', () => {
  test('create, edit filled in, delete: the transactions keep their data', async () => {
    const { page, problems, user, goto } = await signedIn();
    await goto('/');
    await Promise.all([page.waitForURL('**/categories'), page.locator('nav a[href="/categories"]').first().click()]);
    await waitForTailwind(page);
    assert.equal(await page.title(), 'Kategorien - Talerwerk');
    assert.ok(await page.getByText('Keine Kategorien').isVisible());

    const dialog = page.locator('#categoryModal');
    await page.getByRole('button', { name: 'Kategorie hinzufügen' }).click();
    assert.ok(await dialog.isVisible());
    assert.deepEqual(await values(dialog, ['Name', 'Farbe', 'Symbol']), ['', '#6b7280', '💰']);
    await dialog.getByLabel('Name', { exact: true }).fill('Lebensmittel');
    await dialog.getByLabel('Beschreibung (optional)').fill('Supermarkt & Markt');
    await dialog.getByLabel('Symbol').fill('🛒');
    await Promise.all([page.waitForURL('**/categories?success=category_created'), dialog.getByRole('button', { name: 'Hinzufügen' }).click()]);
    assert.equal(await flashText(page), 'Kategorie hinzugefügt.');
    const id = sql(`SELECT id FROM categories WHERE user_id = ${user}`);
    sql(`INSERT INTO transactions (user_id, category_id, amount, description, type, date) VALUES (${user}, ${id}, 12.5, 'Wocheneinkauf', 'expense', '2025-03-05 00:00:00+00:00')`);
    await goto('/categories');
    assert.ok(await page.getByText('1 Transaktion', { exact: true }).isVisible());

    await page.getByRole('button', { name: 'Bearbeiten' }).click();
    assert.equal((await dialog.locator('h3').innerText()).trim(), 'Kategorie bearbeiten');
    assert.deepEqual(await values(dialog, ['Name', 'Beschreibung (optional)', 'Farbe', 'Symbol']), ['Lebensmittel', 'Supermarkt & Markt', '#6b7280', '🛒']);
    await screenshot(page, 'category-edit-1280');
    await page.setViewportSize({ width: 375, height: 800 });
    await screenshot(page, 'category-edit-375');
    await page.setViewportSize({ width: 1280, height: 900 });
    await dialog.getByLabel('Name', { exact: true }).fill('Essen');
    await dialog.getByLabel('Farbe').fill('#22aa44');
    await Promise.all([page.waitForURL('**/categories?success=category_updated'), dialog.getByRole('button', { name: 'Speichern' }).click()]);
    assert.equal(await flashText(page), 'Kategorie gespeichert.');
    assert.equal(sql(`SELECT name || color FROM categories WHERE id = ${id}`), 'Essen#22AA44');
    await screenshot(page, 'categories-1280');
    await page.setViewportSize({ width: 375, height: 800 });
    await screenshot(page, 'categories-375');
    await page.setViewportSize({ width: 1280, height: 900 });

    // "add" after an edit is an empty form posting to the create route again.
    await page.getByRole('button', { name: 'Kategorie hinzufügen' }).click();
    assert.equal((await dialog.locator('h3').innerText()).trim(), 'Kategorie hinzufügen');
    assert.equal(await dialog.getByLabel('Name', { exact: true }).inputValue(), '');
    assert.equal(await dialog.locator('form').getAttribute('action'), '/categories');
    await dialog.getByRole('button', { name: 'Abbrechen' }).click();

    const asked = nextDialog(page);
    await Promise.all([page.waitForEvent('load'), page.getByRole('button', { name: 'Löschen' }).click()]);
    assert.equal(await asked, 'confirm: Möchtest du diese Kategorie wirklich löschen? Transaktionen behalten ihre Daten, verlieren aber die Kategorie.');
    assert.ok(await page.getByText('Keine Kategorien').isVisible());
    await goto('/transactions');
    assert.deepEqual(
      (await row(page, 'Wocheneinkauf').locator('td').allInnerTexts()).slice(1, 6).map((t) => t.trim()),
      ['05.03.2025', 'Wocheneinkauf', 'Ohne Kategorie', 'Ohne Konto', '-12,50 €'],
    );
    assertNoProblems(problems);
  });

  test('a refused delete shows an alert; without a session the page goes to the login', async () => {
    const { page, context, user, goto } = await signedIn();
    sql(`INSERT INTO categories (user_id, name) VALUES (${user}, 'Weg'), (${user}, 'Zweite')`);
    await goto('/categories');
    sql(`DELETE FROM categories WHERE name = 'Weg' AND user_id = ${user}`);
    const seen = [];
    page.on('dialog', async (d) => {
      seen.push(`${d.type()}: ${d.message()}`);
      await d.accept();
    });
    await page.locator('div.shadow', { hasText: 'Weg' }).getByRole('button', { name: 'Löschen' }).click();
    await until(() => seen.length === 2);
    assert.deepEqual(seen, [
      'confirm: Möchtest du diese Kategorie wirklich löschen? Transaktionen behalten ihre Daten, verlieren aber die Kategorie.',
      'alert: Kategorie nicht gefunden',
    ]);
    await context.clearCookies();
    await Promise.all([
      page.waitForURL('**/login?error=required'),
      page.locator('div.shadow', { hasText: 'Zweite' }).getByRole('button', { name: 'Löschen' }).click(),
    ]);
    assert.equal(sql(`SELECT COUNT(*) FROM categories WHERE name = 'Zweite'`), '1');
  });
});

describe('accounts', () => {
  test('a bank account edited in its filled-in dialog, a depot deleted', async () => {
    const { page, problems, user, goto } = await signedIn();
    sql(`INSERT INTO bank_accounts (user_id, name, bank, account_type, iban, balance) VALUES (${user}, 'Giro "alt"', 'Sparkasse', 'savings', 'DE89370400440532013000', 1234.5)`);
    sql(`INSERT INTO depots (user_id, name, broker, depot_number, total_value) VALUES (${user}, 'Depot A', 'TR', '77', 99)`);
    await goto('/accounts');
    const bank = page.locator('#bankAccountModal');
    await page.locator('div.shadow', { hasText: 'Giro "alt"' }).getByRole('button', { name: 'Bearbeiten' }).click();
    assert.equal((await bank.locator('h3').innerText()).trim(), 'Bankkonto bearbeiten');
    assert.deepEqual(await values(bank, ['Kontoname', 'Bankname', 'Kontotyp', 'IBAN (optional)', 'Aktueller Kontostand']), ['Giro "alt"', 'Sparkasse', 'savings', 'DE89370400440532013000', '1234,50']);
    await bank.getByLabel('Kontoname').fill('Giro neu');
    await bank.getByLabel('Aktueller Kontostand').fill('-20');
    await Promise.all([page.waitForURL('**/accounts?success=bank_updated'), bank.getByRole('button', { name: 'Speichern' }).click()]);
    assert.equal(await flashText(page), 'Bankkonto gespeichert.');
    const card = page.locator('div.shadow', { hasText: 'Giro neu' });
    assert.ok(await card.getByText('-20,00 €').isVisible());
    assert.ok(await card.getByText('Sparkonto', { exact: true }).isVisible());

    const depot = page.locator('#depotModal');
    await page.locator('div.shadow', { hasText: 'Depot A' }).getByRole('button', { name: 'Bearbeiten' }).click();
    assert.equal((await depot.locator('h3').innerText()).trim(), 'Depot bearbeiten');
    assert.deepEqual(await values(depot, ['Depotname', 'Broker', 'Depotnummer (optional)', 'Aktueller Gesamtwert']), ['Depot A', 'TR', '77', '99,00']);
    await depot.getByRole('button', { name: 'Abbrechen' }).click();
    const asked = nextDialog(page);
    await Promise.all([page.waitForEvent('load'), page.locator('div.shadow', { hasText: 'Depot A' }).getByRole('button', { name: 'Löschen' }).click()]);
    assert.equal(await asked, 'confirm: Möchtest du dieses Depot wirklich löschen?');
    assert.ok(await page.getByText('Keine Depots').isVisible());
    assertNoProblems(problems);
  });
});

describe('transactions and rules', () => {
  test('a transaction edited: the dialog holds its values, the list the new ones', async () => {
    const { page, problems, user, goto } = await signedIn();
    sql(`INSERT INTO categories (user_id, name, icon) VALUES (${user}, 'Auto', '🚗')`);
    const category = sql(`SELECT id FROM categories WHERE user_id = ${user}`);
    sql(`INSERT INTO transactions (user_id, category_id, amount, description, type, date) VALUES (${user}, ${category}, 30, 'Tanken', 'expense', '2025-04-02 00:00:00+00:00')`);
    await goto('/transactions');
    const dialog = page.locator('#transactionModal');
    await row(page, 'Tanken').getByRole('button', { name: 'Bearbeiten' }).click();
    assert.equal((await dialog.locator('h3').innerText()).trim(), 'Transaktion bearbeiten');
    assert.deepEqual(await values(dialog, ['Beschreibung', 'Betrag', 'Typ', 'Datum', 'Kategorie (optional)']), ['Tanken', '30,00', 'expense', '2025-04-02', category]);
    await screenshot(page, 'transaction-edit-1280');
    await dialog.getByLabel('Beschreibung').fill('Tanken Shell');
    await dialog.getByLabel('Betrag').fill('31.99');
    await dialog.getByLabel('Datum').fill('2025-04-03');
    await dialog.getByLabel('Kategorie (optional)').selectOption('');
    await Promise.all([page.waitForURL('**/transactions?success=transaction_updated'), dialog.getByRole('button', { name: 'Speichern' }).click()]);
    assert.equal(await flashText(page), 'Transaktion gespeichert.');
    assert.deepEqual(
      (await row(page, 'Tanken Shell').locator('td').allInnerTexts()).slice(1, 6).map((t) => t.trim()),
      ['03.04.2025', 'Tanken Shell', 'Ohne Kategorie', 'Ohne Konto', '-31,99 €'],
    );
    // The create button afterwards opens the empty create form.
    await page.getByRole('button', { name: '📝 Neue Transaktion' }).click();
    assert.equal((await dialog.locator('h3').innerText()).trim(), 'Neue Transaktion');
    assert.equal(await dialog.getByLabel('Beschreibung').inputValue(), '');
    assertNoProblems(problems);
  });

  test('a rule edited and deleted: the rules tab stays open, booked transactions stay', async () => {
    const { page, problems, user, goto } = await signedIn();
    sql(`INSERT INTO recurrence_rules (user_id, amount, description, type, interval, interval_count, start_date, day_of_week) VALUES (${user}, 15, 'Sport', 'expense', 'weekly', 2, '2025-01-06 00:00:00+00:00', 1)`);
    const rule = sql(`SELECT id FROM recurrence_rules WHERE user_id = ${user}`);
    sql(`INSERT INTO transactions (user_id, amount, description, type, date, is_recurring, recurrence_rule_id) VALUES (${user}, 15, 'Sport gebucht', 'expense', '2025-01-06 00:00:00+00:00', 1, ${rule})`);
    await goto('/transactions#regelmaessig');
    const dialog = page.locator('#recurringModal');
    await row(page, 'Sport').filter({ has: page.locator('.edit-recurrence') }).getByRole('button', { name: 'Bearbeiten' }).click();
    assert.equal((await dialog.locator('h3').innerText()).trim(), 'Regelmäßige Transaktion bearbeiten');
    assert.deepEqual(await values(dialog, ['Beschreibung', 'Betrag', 'Startdatum', 'Intervall', 'Alle X', 'Wochentag']), ['Sport', '15,00', '2025-01-06', 'weekly', '2', '1']);
    assert.ok(await page.locator('#day-of-week-group').isVisible());
    await dialog.getByLabel('Beschreibung').fill('Fitnessstudio');
    await dialog.getByLabel('Intervall').selectOption('monthly');
    await Promise.all([page.waitForURL((u) => u.search === '?success=recurring_updated' && u.hash === '#regelmaessig'), dialog.getByRole('button', { name: 'Speichern' }).click()]);
    assert.equal(await flashText(page), 'Regelmäßige Transaktion gespeichert.');
    assert.ok(await page.locator('#recurring-content').isVisible());
    assert.ok(await row(page, 'Fitnessstudio').isVisible());

    const asked = nextDialog(page);
    await Promise.all([page.waitForEvent('load'), row(page, 'Fitnessstudio').locator('.delete-recurrence').click()]);
    assert.equal(await asked, 'confirm: Möchtest du diese Regel wirklich löschen? Bereits gebuchte Transaktionen bleiben erhalten.');
    assert.equal(new URL(page.url()).hash, '#regelmaessig');
    assert.ok(await page.getByText('Noch keine regelmäßigen Transaktionen vorhanden').isVisible());
    await page.getByRole('button', { name: 'Alle Transaktionen' }).click();
    assert.ok(await row(page, 'Sport gebucht').getByText('🔄 Regelmäßig').isVisible());
    assertNoProblems(problems);
  });
});
