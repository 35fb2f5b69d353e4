// The transactions page in Chromium: both dialogs, the tabs, the interval
// field groups, deleting with its confirmation, pausing and resuming rules,
// and the alerts when the server refuses.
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

// A signed-in page on /transactions, with one category and one bank account
// of the user's own (no route creates categories; other programs insert them).
async function signedInOnTransactions(options) {
  const opened = await app.newPage({ viewport: { width: 1280, height: 900 }, ...options });
  const { user } = await registerByRequest(app.server, opened.context, { name: 'Tina Test' });
  sql(`INSERT INTO categories (user_id, name, icon) VALUES (${user}, 'Lebensmittel', '🛒')`);
  sql(`INSERT INTO bank_accounts (user_id, name, bank, account_type) VALUES (${user}, 'Girokonto', 'Sparkasse', 'checking')`);
  await opened.page.goto('/transactions');
  await waitForTailwind(opened.page);
  return { ...opened, user };
}

function seedTransaction(user, description, { type = 'expense', amount = 10, date = '2025-03-01' } = {}) {
  sql(`INSERT INTO transactions (user_id, amount, description, type, date) VALUES (${user}, ${amount}, '${description}', '${type}', '${date} 00:00:00+00:00')`);
  return sql(`SELECT id FROM transactions WHERE description = '${description}'`);
}

function seedRule(user, description, { active = 1 } = {}) {
  sql(`INSERT INTO recurrence_rules (user_id, amount, description, type, interval, interval_count, start_date, is_active) VALUES (${user}, 50, '${description}', 'expense', 'monthly', 1, '2025-01-31 00:00:00+00:00', ${active})`);
  return sql(`SELECT id FROM recurrence_rules WHERE description = '${description}'`);
}

// Today by the server's clock (the harness runs it in this zone).
function today() {
  const zone = process.env.TZ ?? 'Europe/Berlin';
  return new Intl.DateTimeFormat('en-CA', { timeZone: zone, year: 'numeric', month: '2-digit', day: '2-digit' }).format(new Date());
}

// Resolves with the message of the next alert and accepts it.
function nextAlert(page) {
  return new Promise((resolve) => {
    page.once('dialog', async (dialog) => {
      const seen = `${dialog.type()}: ${dialog.message()}`;
      await dialog.accept();
      resolve(seen);
    });
  });
}

const row = (page, text) => page.locator('tr', { hasText: text });

async function until(condition, timeoutMs = 5000) {
  const deadline = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error('condition not met in time');
    await new Promise((r) => setTimeout(r, 20));
  }
}

describe('creating through the dialogs', () => {
  test('a new transaction: the dialog opens with today\'s date, posts and lands on the list', async () => {
    const { page, problems } = await signedInOnTransactions();
    const dialog = page.locator('#transactionModal');
    assert.equal(await dialog.isVisible(), false);
    await page.getByRole('button', { name: '📝 Neue Transaktion' }).click();
    assert.ok(await dialog.isVisible());
    assert.equal(await dialog.getByLabel('Datum').inputValue(), today());
    assert.deepEqual(await dialog.getByLabel('Kategorie (optional)').locator('option').allInnerTexts(), ['Ohne Kategorie', 'Lebensmittel 🛒']);
    assert.deepEqual(await dialog.getByLabel('Bankkonto (optional)').locator('option').allInnerTexts(), ['Ohne Konto', 'Girokonto (Sparkasse)']);

    await dialog.getByLabel('Beschreibung').fill('Wocheneinkauf');
    await dialog.getByLabel('Betrag').fill('42.50');
    await dialog.getByLabel('Typ').selectOption('expense');
    await dialog.getByLabel('Datum').fill('2025-03-05');
    await dialog.getByLabel('Kategorie (optional)').selectOption({ label: 'Lebensmittel 🛒' });
    await dialog.getByLabel('Bankkonto (optional)').selectOption({ label: 'Girokonto (Sparkasse)' });
    await Promise.all([
      page.waitForURL((url) => url.search === '?success=transaction_created'),
      dialog.getByRole('button', { name: 'Erstellen' }).click(),
    ]);
    const created = row(page, 'Wocheneinkauf');
    assert.deepEqual(
      (await created.locator('td').allInnerTexts()).slice(1, 6).map((t) => t.trim()),
      ['05.03.2025', 'Wocheneinkauf', 'Lebensmittel 🛒', 'Girokonto', '-42,50 €'],
    );
    // The save is confirmed in the green box above the heading; the dialog is closed.
    const flash = page.getByRole('status');
    assert.equal((await flash.innerText()).trim(), 'Transaktion gespeichert.');
    const [box, heading] = await Promise.all([flash.boundingBox(), page.getByRole('heading', { name: 'Transaktionen', exact: true }).boundingBox()]);
    assert.ok(box.y + box.height <= heading.y, 'the box stands above the heading');
    assert.notEqual(await flash.evaluate((el) => getComputedStyle(el).backgroundColor), 'rgba(0, 0, 0, 0)');
    assert.equal(await page.locator('#transactionModal').isVisible(), false);
    assertNoProblems(problems);
  });

  test('a recurring rule: the weekly and monthly groups follow the interval', async () => {
    const { page, problems } = await signedInOnTransactions();
    await page.getByRole('button', { name: '🔄 Regelmäßige Transaktion' }).click();
    const dialog = page.locator('#recurringModal');
    assert.ok(await dialog.isVisible());
    const month = page.locator('#day-of-month-group');
    const week = page.locator('#day-of-week-group');
    const interval = dialog.getByLabel('Intervall');
    assert.deepEqual([await month.isVisible(), await week.isVisible()], [false, false]);
    await interval.selectOption('weekly');
    assert.deepEqual([await month.isVisible(), await week.isVisible()], [false, true]);
    await interval.selectOption('monthly');
    assert.deepEqual([await month.isVisible(), await week.isVisible()], [true, false]);
    await interval.selectOption('daily');
    assert.deepEqual([await month.isVisible(), await week.isVisible()], [false, false]);
    assert.equal(await dialog.getByLabel('Startdatum').inputValue(), today());
    assert.equal(await dialog.getByLabel('Alle X').inputValue(), '1');

    await dialog.getByLabel('Beschreibung').fill('Sparplan');
    await dialog.getByLabel('Betrag').fill('100');
    await dialog.getByLabel('Typ').selectOption('income');
    await dialog.getByLabel('Startdatum').fill('2025-03-14');
    await interval.selectOption('weekly');
    await dialog.getByLabel('Alle X').fill('2');
    await dialog.getByLabel('Wochentag').selectOption({ label: 'Freitag' });
    await dialog.getByLabel('Kategorie (optional)').selectOption({ label: 'Lebensmittel 🛒' });
    await Promise.all([
      page.waitForURL((url) => url.search === '?success=recurring_created'),
      dialog.getByRole('button', { name: 'Erstellen' }).click(),
    ]);
    await page.getByRole('button', { name: 'Regelmäßige Transaktionen' }).click();
    const created = row(page, 'Sparplan');
    assert.deepEqual(
      (await created.locator('td').allInnerTexts()).slice(0, 5).map((t) => t.trim().replace(/\s+/g, ' ')),
      ['Sparplan Lebensmittel 🛒', 'Alle 2 Wochen', '28.03.2025', '+100,00 €', 'Aktiv'],
    );
    assert.equal(sql("SELECT day_of_week || '|' || quote(day_of_month) FROM recurrence_rules WHERE description = 'Sparplan'"), '5|NULL');
    assertNoProblems(problems);
  });

  test('Abbrechen and a click on the dimmed area close a dialog; typed values stay', async () => {
    const { page, problems } = await signedInOnTransactions();
    const dialog = page.locator('#transactionModal');
    await page.getByRole('button', { name: '📝 Neue Transaktion' }).click();
    // Tailwind v4 dims with bg-gray-600/50; the page keeps bg-opacity-50 for its script.
    const background = await dialog.evaluate((el) => getComputedStyle(el).backgroundColor);
    assert.match(background, /\/ 0\.5\)|, 0\.5\)$/, background);
    await dialog.getByLabel('Beschreibung').fill('angefangen');
    await dialog.getByRole('heading', { name: 'Neue Transaktion' }).click();
    assert.ok(await dialog.isVisible(), 'a click inside the box keeps it open');
    await page.mouse.click(10, 890);
    assert.equal(await dialog.isVisible(), false);

    await page.getByRole('button', { name: '📝 Neue Transaktion' }).click();
    assert.equal(await dialog.getByLabel('Beschreibung').inputValue(), 'angefangen');
    await dialog.getByRole('button', { name: 'Abbrechen' }).click();
    assert.equal(await dialog.isVisible(), false);
    assertNoProblems(problems);
  });
});

describe('tabs', () => {
  test('switching shows one panel and moves the active look', async () => {
    const { page, problems } = await signedInOnTransactions();
    const panels = () => Promise.all([page.locator('#transactions-content').isVisible(), page.locator('#recurring-content').isVisible()]);
    const looks = () => Promise.all(['#tab-transactions', '#tab-recurring'].map((id) => page.locator(id).getAttribute('class')));
    assert.deepEqual(await panels(), [true, false]);
    await page.getByRole('button', { name: 'Regelmäßige Transaktionen' }).click();
    assert.deepEqual(await panels(), [false, true]);
    let [first, second] = await looks();
    assert.match(second, /border-blue-500/);
    assert.match(second, /text-blue-600/);
    assert.doesNotMatch(second, /border-transparent|text-gray-500/);
    assert.match(first, /border-transparent/);
    assert.doesNotMatch(first, /border-blue-500/);
    assert.ok(await page.getByText('Noch keine regelmäßigen Transaktionen vorhanden').isVisible());

    await page.getByRole('button', { name: 'Alle Transaktionen' }).click();
    assert.deepEqual(await panels(), [true, false]);
    [first, second] = await looks();
    assert.match(first, /border-blue-500/);
    assert.match(second, /border-transparent/);
    assert.ok(await page.getByText('Noch keine Transaktionen vorhanden').isVisible());
    assertNoProblems(problems);
  });
});

describe('delete', () => {
  test('declining the confirmation sends nothing; accepting removes the row', async () => {
    const { page, problems, user } = await signedInOnTransactions();
    const id = seedTransaction(user, 'Zu löschen');
    seedTransaction(user, 'Bleibt', { date: '2025-02-01' });
    await page.reload();
    const deletes = [];
    page.on('request', (r) => r.method() === 'DELETE' && deletes.push(r.url()));

    page.once('dialog', (d) => {
      assert.deepEqual([d.type(), d.message()], ['confirm', 'Möchtest du diese Transaktion wirklich löschen?']);
      d.dismiss();
    });
    await row(page, 'Zu löschen').getByRole('button', { name: 'Löschen' }).click();
    await page.waitForTimeout(300);
    assert.deepEqual(deletes, []);
    assert.ok(await row(page, 'Zu löschen').isVisible());

    page.once('dialog', (d) => d.accept());
    await Promise.all([
      page.waitForEvent('load'),
      row(page, 'Zu löschen').getByRole('button', { name: 'Löschen' }).click(),
    ]);
    assert.deepEqual(deletes.map((u) => new URL(u).pathname), [`/transactions/${id}`]);
    assert.equal(await row(page, 'Zu löschen').count(), 0);
    assert.ok(await row(page, 'Bleibt').isVisible());
    assert.equal(sql(`SELECT COUNT(*) FROM transactions WHERE id = ${id}`), '0');
    assertNoProblems(problems);
  });

  test('a refused or failed delete shows the alert and leaves the page', async () => {
    const { page, problems, user } = await signedInOnTransactions();
    seedTransaction(user, 'Hartnäckig');
    await page.reload();
    const seen = [];
    page.on('dialog', (d) => {
      seen.push(`${d.type()}: ${d.message()}`);
      d.accept();
    });
    const answers = [
      (route) => route.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"Fehler beim Löschen"}' }),
      (route) => route.abort('failed'),
    ];
    for (const answer of answers) {
      seen.length = 0;
      await page.route('**/transactions/*', (route) => (route.request().method() === 'DELETE' ? answer(route) : route.continue()));
      await row(page, 'Hartnäckig').getByRole('button', { name: 'Löschen' }).click();
      await until(() => seen.length === 2);
      assert.deepEqual(seen, ['confirm: Möchtest du diese Transaktion wirklich löschen?', 'alert: Fehler beim Löschen der Transaktion']);
      await page.unroute('**/transactions/*');
      assert.ok(await row(page, 'Hartnäckig').isVisible());
    }
    assert.equal(sql("SELECT COUNT(*) FROM transactions WHERE description = 'Hartnäckig'"), '1');
    // The refused and the aborted request are this test's own doing.
    assertNoProblems(problems.filter((p) => !/^500 for .*\/transactions\/\d+$|net::ERR_FAILED/.test(p)));
  });
});

describe('recurrence rules', () => {
  test('pause and resume reload the page with the new state and the rules tab open', async () => {
    const { page, problems, user } = await signedInOnTransactions();
    const id = seedRule(user, 'Miete');
    // Coming from a save: the old message must not come back with the reload.
    await page.goto('/transactions?success=recurring_created');
    assert.ok(await page.getByRole('status').isVisible());
    await page.getByRole('button', { name: 'Regelmäßige Transaktionen' }).click();
    const cells = async () => (await row(page, 'Miete').locator('td').allInnerTexts()).map((t) => t.trim());
    assert.deepEqual(await cells(), ['Miete', 'Jeden Monat', '03.03.2025', '-50,00 €', 'Aktiv', '⏸️\n✏️\n🗑️']);

    const rulesTabOpen = async () => {
      assert.ok(page.url().endsWith('/transactions#regelmaessig'), page.url());
      assert.equal(await page.locator('#recurring-content').isVisible(), true);
      assert.equal(await page.locator('#transactions-content').isVisible(), false);
      assert.equal(await page.locator('#tab-recurring').evaluate((el) => el.classList.contains('text-blue-600')), true);
      assert.equal(await page.locator('#flash').count(), 0);
    };
    await Promise.all([page.waitForEvent('load'), row(page, 'Miete').getByRole('button', { name: 'Pausieren' }).click()]);
    await rulesTabOpen();
    assert.deepEqual(await cells(), ['Miete', 'Jeden Monat', 'Pausiert', '-50,00 €', 'Pausiert', '▶️\n✏️\n🗑️']);
    assert.equal(sql(`SELECT is_active FROM recurrence_rules WHERE id = ${id}`), '0');

    // From the address that already ends with the fragment the toggle still reloads.
    await Promise.all([page.waitForEvent('load'), row(page, 'Miete').getByRole('button', { name: 'Fortsetzen' }).click()]);
    await rulesTabOpen();
    assert.deepEqual(await cells(), ['Miete', 'Jeden Monat', '03.03.2025', '-50,00 €', 'Aktiv', '⏸️\n✏️\n🗑️']);
    assert.equal(sql(`SELECT is_active FROM recurrence_rules WHERE id = ${id}`), '1');
    assertNoProblems(problems);
  });

  test('a refused toggle shows its alert and changes nothing', async () => {
    const { page, problems, user } = await signedInOnTransactions();
    const id = seedRule(user, 'Strom');
    await page.reload();
    await page.route('**/toggle', (route) => route.fulfill({ status: 500, body: '{"error":"Fehler beim Speichern"}' }));
    await page.getByRole('button', { name: 'Regelmäßige Transaktionen' }).click();
    const alert = nextAlert(page);
    await row(page, 'Strom').getByRole('button', { name: 'Pausieren' }).click();
    assert.equal(await alert, 'alert: Fehler beim Umschalten der Regel');
    assert.ok(await page.locator('#recurring-content').isVisible(), 'no reload: the tab stays');
    assert.equal(sql(`SELECT is_active FROM recurrence_rules WHERE id = ${id}`), '1');
    assertNoProblems(problems.filter((p) => !/^500 for .*\/toggle$/.test(p)));
  });
});

describe('the page with data', () => {
  test('screenshots of both tabs and a dialog', async () => {
    const { page, problems, user } = await signedInOnTransactions();
    const category = sql(`SELECT id FROM categories WHERE user_id = ${user}`);
    const account = sql(`SELECT id FROM bank_accounts WHERE user_id = ${user}`);
    sql(`INSERT INTO transactions (user_id, amount, description, type, date, category_id, bank_account_id) VALUES
      (${user}, 2850, 'Gehalt März', 'income', '2025-03-01 00:00:00+00:00', NULL, ${account}),
      (${user}, 84.37, 'Supermarkt <Bio> & Co', 'expense', '2025-03-04 00:00:00+00:00', ${category}, ${account}),
      (${user}, -15, 'Rückbuchung', 'expense', '2025-03-06 00:00:00+00:00', NULL, NULL),
      (${user}, 120, 'Umbuchung', 'transfer', '2025-03-07 00:00:00+00:00', NULL, ${account})`);
    sql(`UPDATE transactions SET is_recurring = 1 WHERE description = 'Gehalt März'`);
    seedRule(user, 'Miete');
    seedRule(user, 'Fitnessstudio', { active: 0 });
    sql(`INSERT INTO recurrence_rules (user_id, amount, description, type, interval, interval_count, start_date, end_date, category_id) VALUES
      (${user}, 9.99, 'Streaming', 'expense', 'weekly', 2, '2025-03-14 00:00:00+00:00', NULL, ${category}),
      (${user}, 5, 'Abo (abgelaufen)', 'expense', 'daily', 7, '2025-03-14 00:00:00+00:00', '2025-03-20 00:00:00+00:00', NULL)`);
    await page.reload();
    await waitForTailwind(page);

    assert.ok(await page.getByText('Supermarkt <Bio> & Co').isVisible(), 'markup in a description shows as text');
    assert.equal((await row(page, 'Rückbuchung').locator('td').nth(5).innerText()).trim(), '+15,00 €');
    const umbuchung = row(page, 'Umbuchung').locator('td').nth(5).locator('span').first();
    const red = await umbuchung.evaluate((el) => getComputedStyle(el).color);
    const green = await row(page, 'Gehalt').locator('td').nth(5).locator('span').first().evaluate((el) => getComputedStyle(el).color);
    assert.notEqual(red, green);
    await screenshot(page, 'transactions');

    await page.getByRole('button', { name: 'Regelmäßige Transaktionen' }).click();
    assert.equal((await row(page, 'Streaming').locator('td').nth(2).innerText()).trim(), '28.03.2025');
    assert.equal((await row(page, 'Abo (abgelaufen)').locator('td').nth(2).innerText()).trim(), 'Beendet');
    await screenshot(page, 'transactions-recurring');

    await page.getByRole('button', { name: '🔄 Regelmäßige Transaktion' }).click();
    await page.locator('#interval-select').selectOption('monthly');
    await screenshot(page, 'transactions-recurring-dialog');
    assertNoProblems(problems);
  });
});
