// Bank files as the banks write them, through the real server: each
// layout's file books exactly its rows and skips exactly its pending and
// foreign ones, the same file again books nothing, and an imported row
// renamed in the edit dialog is still known to the next import.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startServer, register, repoRoot } from './harness.mjs';

const fixtures = path.join(repoRoot, 'tests/import/fixtures/banks');

// file, what it books (description, amount, type, day), how many it skips
const layouts = [
  ['sparkasse-csv-camt.csv', [
    ['Muster GmbH – Gehalt Dezember', 2450, 'income', '2025-12-01'],
    ['Stadtwerke Musterstadt – Abschlag Strom Dezember', 78, 'expense', '2025-12-02'],
    ['ENTGELTABSCHLUSS', 4.95, 'expense', '2025-12-03'],
  ], 2],
  ['ing.csv', [
    ['Drogerie Müller – Kartenzahlung', 17.85, 'expense', '2025-12-04'],
    ['REWE Markt', 42.1, 'expense', '2025-12-03'],
    ['Muster GmbH – Gehalt 12/2025', 2100, 'income', '2025-12-01'],
  ], 1],
  ['dkb.csv', [
    ['Vermieter GmbH – Miete Dezember', 850, 'expense', '2025-12-04'],
    ['Muster GmbH – Lohn 12/2025', 2950, 'income', '2025-12-01'],
    ['Spotify', 9.99, 'expense', '2025-11-30'],
  ], 1],
  ['comdirect.csv', [
    ['Empfänger: Stadtwerke Kto/IBAN: DE02100100109307118603 Buchungstext: Abschlag', 64, 'expense', '2025-12-03'],
    ['Auftraggeber: Muster GmbH Buchungstext: Gehalt', 3100, 'income', '2025-12-01'],
    ['Buchungstext: Bäckerei', 4.6, 'expense', '2025-11-28'],
  ], 1],
  ['deutsche-bank.csv', [
    ['Telekom Deutschland GmbH – Rechnung 11/2025', 39.95, 'expense', '2025-11-28'],
    ['Hausverwaltung Becker – Miete Dezember', 900, 'expense', '2025-11-27'],
    ['Muster AG – Gehalt November', 3210, 'income', '2025-11-25'],
  ], 1],
  ['postbank.csv', [
    ['Stadtwerke Bonn – Abschlag 11/2025', 61, 'expense', '2025-11-29'],
    ['Muster AG – Gehalt November', 1980, 'income', '2025-11-27'],
    ['Buchhandlung am Markt', 14.9, 'expense', '2025-11-26'],
  ], 1],
  ['volksbank.csv', [
    ['Allianz Versicherungs-AG – Kfz-Versicherung 2026', 312.4, 'expense', '2025-12-02'],
    ['Muster GmbH – Lohn Dezember', 2000, 'income', '2025-12-01'],
    ['Abrechnung 30.11.2025', 6.9, 'expense', '2025-11-30'],
  ], 1],
  ['volksbank-soll-haben.csv', [
    ['Gemeindewerke – Wasser 11/2025', 45, 'expense', '2025-11-28'],
    ['Muster GmbH – Lohn', 1900, 'income', '2025-11-27'],
    ['Bäckerei – Brot', 3.2, 'expense', '2025-11-25'],
  ], 0],
  ['commerzbank.csv', [
    ['Stadtwerke Köln GmbH Abschlag Strom 12/2025 End-to-End-Ref.: 123', 95, 'expense', '2025-12-03'],
    ['Muster GmbH Gehalt 12/2025', 2700, 'income', '2025-12-01'],
    ['Bäckerei Kamps', 2.8, 'expense', '2025-11-28'],
  ], 1],
  ['n26.csv', [
    ['Lidl', 23.45, 'expense', '2025-12-03'],
    ['Max Mustermann – Pizza', 15, 'income', '2025-12-02'],
    ['Uber BV', 12.8, 'expense', '2025-12-01'],
  ], 0],
  ['mt940-one-statement.sta', [
    ['Muster GmbH – Gehalt Dezember', 2100, 'income', '2025-12-01'],
    ['Stadtwerke Müller & Söhne – Abschlag Strom Dezember 2025', 78, 'expense', '2025-12-02'],
    ['Kontoführung 11/2025', 4.95, 'expense', '2025-12-03'],
  ], 0],
  ['mt940-two-statements.mt940', [
    ['Kaffee und Kuchen Cafe Sonne', 12.5, 'expense', '2025-12-01'],
    ['Anna Beispiel – Rückzahlung Konzertkarte', 50, 'income', '2025-12-02'],
    ['KARTENZAHLUNG', 0.99, 'expense', '2025-12-03'],
  ], 0],
  ['mt940-reversal.sta', [
    ['Versand AG – Erstattung Bestellung 881', 25, 'income', '2025-12-04'],
    ['Versand AG – Storno Erstattung Bestellung 881', 25, 'expense', '2025-12-05'],
    ['Streaming GmbH – Ruecklastschrift Abo 12/2025', 9.99, 'income', '2025-12-06'],
  ], 0],
  ['mt940-foreign-currency.sta', [
    ['Tankstelle Nord', 20, 'expense', '2025-12-01'],
  ], 2],
  ['camt052-report.xml', [
    ['Stadtwerke Musterstadt – Abschlag Dezember', 64, 'expense', '2025-12-05'],
  ], 1],
  ['camt054-notification.xml', [
    ['Muster GmbH – Gehalt Dezember 2025', 2450, 'income', '2025-12-01'],
    ['Entgelt', 4.95, 'expense', '2025-12-01'],
  ], 1],
];

let s;
let alice;
let aliceId;
const sql = (text) => s.db(text).trim();

function multipart(account, name, content) {
  const boundary = 'talerwerk-bank-boundary';
  const body = Buffer.concat([
    Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="bank_account_id"\r\n\r\n${account}\r\n`),
    Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="${name}"\r\nContent-Type: application/octet-stream\r\n\r\n`),
    content,
    Buffer.from(`\r\n--${boundary}--\r\n`),
  ]);
  return { body, headers: { 'Content-Type': `multipart/form-data; boundary=${boundary}` } };
}

const upload = (account, name) =>
  s.request('POST', '/transactions/import', { cookie: alice, ...multipart(account, name, fs.readFileSync(path.join(fixtures, name))) });
const imported = (count, skipped, categorized = 0) =>
  `/transactions?success=imported&count=${count}&skipped=${skipped}&categorized=${categorized}`;

let serial = 0;
function newAccount() {
  sql(`INSERT INTO bank_accounts (user_id, name, bank, account_type) VALUES (${aliceId}, 'Bankkonto ${++serial}', 'Bank', 'checking')`);
  return sql('SELECT MAX(id) FROM bank_accounts');
}

before(async () => {
  s = await startServer();
  alice = await register(s, { name: 'Alice', email: 'alice@example.com' });
  aliceId = sql("SELECT id FROM users WHERE email = 'alice@example.com'");
});
after(async () => s.stop());

describe('each layout', () => {
  for (const [file, rows, skipped] of layouts) {
    test(`${file} books ${rows.length} and skips ${skipped}, and nothing the second time`, async () => {
      const account = newAccount();
      const first = await upload(account, file);
      assert.equal(first.headers.location, imported(rows.length, skipped));
      const stored = s.rows(`SELECT description, amount, type, substr(date, 1, 10) AS day FROM transactions WHERE bank_account_id = ${account} ORDER BY id`);
      assert.deepEqual(stored.map((r) => [r.description, r.amount, r.type, r.day]), rows);
      const again = await upload(account, file);
      assert.equal(again.headers.location, imported(0, rows.length + skipped));
      assert.equal(sql(`SELECT COUNT(*) FROM transactions WHERE bank_account_id = ${account}`), String(rows.length));
    });
  }
});

test('an imported row renamed and re-categorised in the edit dialog is not booked again', async () => {
  const account = newAccount();
  assert.equal((await upload(account, 'ing.csv')).headers.location, imported(3, 1));
  const id = sql(`SELECT id FROM transactions WHERE bank_account_id = ${account} AND description LIKE 'Drogerie%'`);
  const edited = await s.request('POST', `/transactions/${id}/update`, {
    cookie: alice,
    body: { description: 'Drogerie', amount: '17.85', type: 'expense', date: '2025-12-05', bank_account_id: account },
  });
  assert.equal(edited.status, 303, edited.headers.location);
  assert.equal(sql(`SELECT description FROM transactions WHERE id = ${id}`), 'Drogerie');
  assert.equal((await upload(account, 'ing.csv')).headers.location, imported(0, 4));
});

test('rows imported before the import keys are found by the text they were given then', async () => {
  const account = newAccount();
  // What an import before the keys stored for the salary row of the ING
  // file: the purpose alone, and no key.
  sql(`INSERT INTO transactions (user_id, bank_account_id, amount, description, type, date)
       VALUES (${aliceId}, ${account}, 2100, 'Gehalt 12/2025', 'income', '2025-12-01 00:00:00+00:00')`);
  assert.equal((await upload(account, 'ing.csv')).headers.location, imported(2, 2));
});

test('texts longer than 500 bytes are stored cut, and the key keeps them apart', async () => {
  const account = newAccount();
  const long = 'ä'.repeat(300);
  const csv = `Buchungstag;Verwendungszweck;Betrag\n01.12.2025;${long}x;-1,00\n01.12.2025;${long}y;-1,00\n`;
  const send = () => s.request('POST', '/transactions/import', { cookie: alice, ...multipart(account, 'lang.csv', Buffer.from(csv)) });
  assert.equal((await send()).headers.location, imported(2, 0));
  const stored = s.rows(`SELECT description FROM transactions WHERE bank_account_id = ${account}`);
  assert.deepEqual(stored.map((r) => r.description), ['ä'.repeat(250), 'ä'.repeat(250)]);
  assert.equal((await send()).headers.location, imported(0, 2));
});
