// The bank statement import through the real server: rows booked from the
// sample files, the counts in the redirect, duplicates across and within
// files, the account's ownership, files that cannot be read writing
// nothing, external entities never fetched, and the body limit.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { startServer, register, repoRoot, tempDir } from './harness.mjs';

const fixtures = path.join(repoRoot, 'tests/import/fixtures');
const fixture = (name) => fs.readFileSync(path.join(fixtures, name));

let s;
let alice;
let bob;
let ids; // { alice, aliceAccount, aliceSecond, bobAccount }
const sql = (text) => s.db(text).trim();

// A multipart/form-data body: `fields` as text parts, `file` ({ name,
// content }) as the file part named "file".
function multipart({ fields = {}, file } = {}) {
  const boundary = 'talerwerk-import-boundary';
  const parts = [];
  for (const [name, value] of Object.entries(fields)) {
    parts.push(Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="${name}"\r\n\r\n${value}\r\n`));
  }
  if (file) {
    parts.push(Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="${file.name}"\r\nContent-Type: application/octet-stream\r\n\r\n`));
    parts.push(Buffer.isBuffer(file.content) ? file.content : Buffer.from(file.content));
    parts.push(Buffer.from('\r\n'));
  }
  parts.push(Buffer.from(`--${boundary}--\r\n`));
  return { body: Buffer.concat(parts), contentType: `multipart/form-data; boundary=${boundary}` };
}

async function upload({ account, file, cookie = alice, fields } = {}) {
  const { body, contentType } = multipart({
    fields: fields ?? (account === undefined ? {} : { bank_account_id: account }),
    file,
  });
  return s.request('POST', '/transactions/import', { cookie, body, headers: { 'Content-Type': contentType } });
}

const imported = (count, skipped, categorized = 0) =>
  `/transactions?success=imported&count=${count}&skipped=${skipped}&categorized=${categorized}`;
const rowsOf = (account) =>
  s.rows(`SELECT user_id, bank_account_id, category_id, amount, description, type, date, is_recurring, recurrence_rule_id
          FROM transactions WHERE bank_account_id = ${account} ORDER BY id`);
const countAll = () => sql('SELECT COUNT(*) FROM transactions');

// A fresh account of alice's for each test that books, so tests stay apart.
let accountSerial = 0;
function newAccount() {
  sql(`INSERT INTO bank_accounts (user_id, name, bank, account_type) VALUES (${ids.alice}, 'Konto ${++accountSerial}', 'Bank', 'checking')`);
  return sql('SELECT MAX(id) FROM bank_accounts');
}

before(async () => {
  s = await startServer();
  alice = await register(s, { name: 'Alice', email: 'alice@example.com' });
  bob = await register(s, { name: 'Bob', email: 'bob@example.com' });
  ids = { alice: sql("SELECT id FROM users WHERE email = 'alice@example.com'") };
  const b = sql("SELECT id FROM users WHERE email = 'bob@example.com'");
  sql(`INSERT INTO bank_accounts (user_id, name, bank, account_type) VALUES (${b}, 'Bobs Konto', 'Bank', 'checking')`);
  ids.bobAccount = sql("SELECT id FROM bank_accounts WHERE name = 'Bobs Konto'");
});
after(async () => s.stop());

describe('booking', () => {
  test('a CAMT.053 statement books its booked EUR entries as the account\'s transactions', async () => {
    const account = newAccount();
    const r = await upload({ account, file: { name: 'auszug.xml', content: fixture('camt053-v02-statement.xml') } });
    assert.equal(r.status, 303);
    assert.equal(r.headers.location, imported(2, 2)); // pending and USD skipped
    assert.deepEqual(rowsOf(account), [
      { user_id: Number(ids.alice), bank_account_id: Number(account), category_id: null, amount: 2500, description: 'Arbeitgeber GmbH – Gehalt Maerz 2025 Personalnummer 4711', type: 'income', date: '2025-03-01 00:00:00+00:00', is_recurring: 0, recurrence_rule_id: null },
      { user_id: Number(ids.alice), bank_account_id: Number(account), category_id: null, amount: 42.99, description: 'Stadtwerke München', type: 'expense', date: '2025-03-03 00:00:00+00:00', is_recurring: 0, recurrence_rule_id: null },
    ]);
    // The same file again books nothing and counts every entry as skipped.
    const again = await upload({ account, file: { name: 'auszug.xml', content: fixture('camt053-v02-statement.xml') } });
    assert.equal(again.headers.location, imported(0, 4));
    assert.equal(rowsOf(account).length, 2);
  });

  test('a Windows-1252 CSV export is stored as UTF-8', async () => {
    const account = newAccount();
    const r = await upload({ account, file: { name: 'umsatz.csv', content: fixture('windows1252-umlauts.csv') } });
    assert.equal(r.headers.location, imported(2, 0));
    assert.deepEqual(rowsOf(account).map((t) => [t.description, t.amount, t.type]), [
      ['Bäckerei Müller', 4.2, 'expense'],
      ['Straßenbahn', 2.9, 'expense'],
    ]);
  });

  test('two equal entries in one file are both booked, and the file again books neither', async () => {
    const account = newAccount();
    const coffees = 'Buchungstag;Verwendungszweck;Betrag\n14.03.2025;Kaffee;-3,50\n14.03.2025;Kaffee;-3,50\n';
    assert.equal((await upload({ account, file: { name: 'a.csv', content: coffees } })).headers.location, imported(2, 0));
    assert.equal((await upload({ account, file: { name: 'a.csv', content: coffees } })).headers.location, imported(0, 2));
    assert.equal(rowsOf(account).length, 2);
  });

  test('an overlapping later statement books every entry exactly once', async () => {
    const account = newAccount();
    const march = 'Datum;Text;Betrag\n01.03.2025;Miete;-800\n15.03.2025;Gehalt;2500\n';
    const later = 'Datum;Text;Betrag\n15.03.2025;Gehalt;2500\n01.04.2025;Miete;-800\n';
    assert.equal((await upload({ account, file: { name: 'm.csv', content: march } })).headers.location, imported(2, 0));
    assert.equal((await upload({ account, file: { name: 'l.csv', content: later } })).headers.location, imported(1, 1));
    assert.deepEqual(rowsOf(account).map((t) => t.date.slice(0, 10)), ['2025-03-01', '2025-03-15', '2025-04-01']);
    // The same entries in another account of the user are that account's own.
    const other = newAccount();
    assert.equal((await upload({ account: other, file: { name: 'l.csv', content: later } })).headers.location, imported(2, 0));
  });
});

describe('nothing written', () => {
  const csv = 'Datum;Betrag\n01.03.2025;1\n';
  const cases = [
    ['no file part', () => ({ account: newAccount() }), 'error=required_fields'],
    ['an empty file part (no file chosen)', () => ({ account: newAccount(), file: { name: '', content: '' } }), 'error=required_fields'],
    ['no account', () => ({ file: { name: 'a.csv', content: csv } }), 'error=required_fields'],
    ['an empty account', () => ({ account: '', file: { name: 'a.csv', content: csv } }), 'error=required_fields'],
    ["another user's account", () => ({ account: ids.bobAccount, file: { name: 'a.csv', content: csv } }), 'error=not_found'],
    ['an account that does not exist', () => ({ account: '99999', file: { name: 'a.csv', content: csv } }), 'error=not_found'],
    ['an account id that is no number', () => ({ account: 'abc', file: { name: 'a.csv', content: csv } }), 'error=not_found'],
    ['a file as a text field', () => ({ fields: { bank_account_id: newAccount(), file: csv } }), 'error=required_fields'],
    ['a CSV whose last line cannot be read', () => ({ account: newAccount(), file: { name: 'a.csv', content: 'Datum;Betrag\n01.03.2025;1\n02.03.2025;1\nFazit;2\n' } }), 'error=import_failed'],
    ['a broken-off statement', () => ({ account: newAccount(), file: { name: 'a.xml', content: fixture('camt053-v02-statement.xml').subarray(0, 900) } }), 'error=import_failed'],
    ['a file without columns', () => ({ account: newAccount(), file: { name: 'a.txt', content: 'Hallo Welt' } }), 'error=import_failed'],
  ];
  for (const [what, make, code] of cases) {
    test(`${what} → ${code}`, async () => {
      const before = countAll();
      const r = await upload(make());
      assert.equal(r.status, 303);
      assert.equal(r.headers.location, `/transactions?${code}`);
      assert.equal(countAll(), before);
    });
  }

  test('without a session: to the login, nothing written', async () => {
    const before = countAll();
    const r = await upload({ account: newAccount(), file: { name: 'a.csv', content: csv }, cookie: null });
    assert.equal(r.status, 303);
    assert.equal(r.headers.location, '/login?error=required');
    assert.equal(countAll(), before);
  });
});

// The entity and the external DTD point at a FIFO and at a listening socket:
// opening the FIFO would block the server's worker (the request would never
// be answered), and a fetch of the URL would reach the listener.
test('an XML external entity or DTD is never read', { timeout: 20000 }, async () => {
  const dir = tempDir('talerwerk-xxe-');
  const fifo = path.join(dir, 'secret');
  execFileSync('mkfifo', [fifo]);
  let connections = 0;
  const listener = http.createServer((req, res) => {
    connections += 1;
    res.end('GEHEIM');
  });
  await new Promise((r) => listener.listen(0, '127.0.0.1', r));
  const url = `http://127.0.0.1:${listener.address().port}/secret`;
  try {
    const entity = fixture('camt053-external-entity.xml').toString();
    const subset = fixture('camt053-v02-statement.xml').toString().replace('?>\n', `?>\n<!DOCTYPE Document SYSTEM "${url}">\n`);
    const files = [entity.replace('SECRET_URL', `file://${fifo}`), entity.replace('SECRET_URL', url), subset,
      subset.replace(url, `file://${fifo}`)];
    for (const content of files) {
      const account = newAccount();
      const r = await upload({ account, file: { name: 'x.xml', content } });
      assert.equal(r.headers.location, '/transactions?error=import_failed');
      assert.equal(rowsOf(account).length, 0);
    }
    assert.equal(connections, 0);
  } finally {
    // Unblock a reader, should there be one, before removing the FIFO.
    try {
      fs.closeSync(fs.openSync(fifo, fs.constants.O_WRONLY | fs.constants.O_NONBLOCK));
    } catch {}
    listener.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// Sends the whole request over one socket and reads the status line; the
// server may answer and close before the body is through.
function sendWhole(port, head, body) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    const chunks = [];
    socket.on('data', (c) => chunks.push(c));
    socket.on('close', () => resolve(Number(Buffer.concat(chunks).toString('latin1').match(/^HTTP\/1\.1 (\d{3})/)?.[1] ?? 0)));
    socket.on('error', () => {});
    socket.write(head);
    // Not end(): a client that half-closes counts as gone, and its request
    // is dropped unanswered.
    socket.write(body);
  });
}

test('a body up to the 8 MiB limit is read, one byte more is refused with 413 and writes nothing', { timeout: 60000 }, async () => {
  const limit = 8 * 1024 * 1024;
  const account = newAccount();
  const entries = 'Datum;Betrag\n01.03.2025;1\n';
  // The file is the entry padded with blank lines to make the body `size` bytes.
  const send = (size) => {
    const shape = (padding) => multipart({ fields: { bank_account_id: account }, file: { name: 'big.csv', content: entries + '\n'.repeat(padding) } });
    const bare = shape(0);
    const { body, contentType } = shape(size - bare.body.length);
    assert.equal(body.length, size);
    const head = `POST /transactions/import HTTP/1.1\r\nHost: x\r\nCookie: ${alice}\r\nContent-Type: ${contentType}\r\nContent-Length: ${body.length}\r\nConnection: close\r\n\r\n`;
    return sendWhole(s.port, head, body);
  };
  assert.equal(await send(limit + 1), 413);
  assert.equal(rowsOf(account).length, 0);
  assert.equal(await send(limit), 303);
  assert.equal(rowsOf(account).length, 1);
});
