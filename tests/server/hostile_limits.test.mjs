// Hostile clients, second round: each case costs the server memory, time or
// wrong answers on a build without the matching bound. Memory is read from
// /proc (VmHWM, the peak, and VmRSS, the resident size now); loops are short.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { startServer, register } from './harness.mjs';

const statusOf = (pid, key) => Number(fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`${key}:\\s+(\\d+)`))[1]);
const peakKiB = (s) => statusOf(s.proc.pid, 'VmHWM');
// Sanitizer builds pay shadow memory for every page first touched.
const sanitized = Boolean(process.env.ASAN_OPTIONS || process.env.TSAN_OPTIONS);
const memoryBound = (mib) => (sanitized ? 4 : 1) * mib * 1024;

const kCamtNs = 'urn:iso:std:iso:20022:tech:xsd:camt.053.001.02';
const camt = (entries) => `<?xml version="1.0"?><Document xmlns="${kCamtNs}"><BkToCstmrStmt><Stmt>${entries}</Stmt></BkToCstmrStmt></Document>`;
const entry = (text) => `<Ntry><Amt Ccy="EUR">1.00</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>BOOK</Sts><BookgDt><Dt>2025-03-14</Dt></BookgDt><NtryDtls><TxDtls><RmtInf><Ustrd>${text}</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry>`;

export function multipart(fields, file) {
  const boundary = 'hostile-limits-boundary';
  const parts = Object.entries(fields).map(([k, v]) => Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="${k}"\r\n\r\n${v}\r\n`));
  if (file !== undefined) {
    parts.push(Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="a.xml"\r\nContent-Type: application/octet-stream\r\n\r\n`));
    parts.push(Buffer.from(file), Buffer.from('\r\n'));
  }
  parts.push(Buffer.from(`--${boundary}--\r\n`));
  return { body: Buffer.concat(parts), headers: { 'Content-Type': `multipart/form-data; boundary=${boundary}` } };
}

describe('XML imports', () => {
  let s;
  let cookie;
  let account;
  const upload = (bytes) => {
    const { body, headers } = multipart({ bank_account_id: account }, bytes);
    return s.request('POST', '/transactions/import', { cookie, body, headers });
  };
  before(async () => {
    s = await startServer();
    cookie = await register(s, { email: 'xml@example.com' });
    const user = s.db("SELECT id FROM users WHERE email = 'xml@example.com'").trim();
    s.db(`INSERT INTO bank_accounts (user_id, name, bank, account_type) VALUES (${user}, 'K', 'B', 'checking')`);
    account = s.db('SELECT MAX(id) FROM bank_accounts').trim();
  });
  after(async () => s?.stop());

  test('hostile 8 MiB statements: refused or booked, at most 32 MB above the idle peak, texts cut at 500 bytes', async () => {
    const attributes = Array.from({ length: 160000 }, (_, i) => ` a${i}="x"`).join('');
    const room = 8 * 1024 * 1024 - 4096;
    const cases = [
      // libxml2 checks duplicate attributes pairwise: minutes for this one.
      ['160,000 attributes', camt(`<Ntry${attributes}/>`), 'import_failed'],
      ['nesting 100,000 deep', camt('<a>'.repeat(100000) + '</a>'.repeat(100000)), 'import_failed'],
      ['one text of 8 MB', camt(entry('x'.repeat(room - 1024))), 'import_failed'],
      // 20,000 entries whose texts each stop just short of the text node limit.
      ['entries of long texts', camt(entry('y'.repeat(60000)).repeat(Math.floor(room / 60300))), 'imported'],
    ];
    const idle = peakKiB(s);
    for (const [what, xml, outcome] of cases) {
      assert.ok(xml.length <= 8 * 1024 * 1024, `${what}: ${xml.length} bytes`);
      const r = await upload(xml);
      assert.equal(r.status, 303, what);
      assert.match(r.headers.location, new RegExp(outcome), what);
      const grown = peakKiB(s) - idle;
      assert.ok(grown < memoryBound(32), `${what}: peak grew by ${grown} KiB`);
    }
    const longest = Number(s.db('SELECT MAX(LENGTH(CAST(description AS BLOB))) FROM transactions').trim());
    assert.equal(longest, 500);
  });
});
