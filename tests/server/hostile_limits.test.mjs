// Hostile clients, second round: each case costs the server memory, time or
// wrong answers on a build without the matching bound. Memory is read from
// /proc (VmHWM, the peak, and VmRSS, the resident size now); loops are short.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import net from 'node:net';
import { spawn } from 'node:child_process';
import { startServer, register, freePort, cookiePair } from './harness.mjs';

const statusOf = (pid, key) => Number(fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`${key}:\\s+(\\d+)`))[1]);
const peakKiB = (s) => statusOf(s.proc.pid, 'VmHWM');
// Sanitizer builds keep freed memory in quarantine and pay shadow memory
// for every page first touched, so their figures say nothing of the heap:
// there the memory bounds are not checked, the answers still are.
const sanitized = Boolean(process.env.ASAN_OPTIONS || process.env.TSAN_OPTIONS);
const memoryBound = (mib) => (sanitized ? Infinity : mib * 1024);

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

describe('static files', () => {
  let s;
  before(async () => {
    s = await startServer({ files: { 'static/d/a.txt': 'inside', 'outside/a.txt': 'SECRET' } });
  });
  after(async () => s?.stop());

  test('a folder swapped for a symlink leading out, again and again: no answer ever shows the outside file', async () => {
    // Another process swaps static/d for a link to ../outside and back as
    // fast as it can while the requests run.
    const swapper = spawn(process.execPath, ['-e', `
      const fs = require('fs');
      const end = Date.now() + 4000;
      while (Date.now() < end) {
        fs.renameSync('static/d', 'static/d.real');
        fs.symlinkSync('../outside', 'static/d');
        fs.renameSync('static/d', 'static/d.link');
        fs.renameSync('static/d.real', 'static/d');
        fs.unlinkSync('static/d.link');
      }`], { cwd: s.dir, stdio: 'ignore' });
    const swapped = new Promise((r) => swapper.once('exit', r));
    const agent = new http.Agent({ keepAlive: true, maxSockets: 8 });
    let leaked = 0;
    let served = 0;
    let running = true;
    swapped.then(() => { running = false; });
    await Promise.all(Array.from({ length: 8 }, async () => {
      while (running) {
        const r = await s.request('GET', '/static/d/a.txt', { agent });
        if (r.body.includes('SECRET')) leaked += 1;
        if (r.status === 200) served += 1;
      }
    }));
    agent.destroy();
    assert.equal(leaked, 0, `${leaked} answers showed the outside file (${served} served)`);
    assert.ok(served > 0, 'the inside file was served between swaps');
  });

  test('an absolute symlink inside the root is refused; a relative one inside is served', async () => {
    fs.symlinkSync(path.join(s.dir, 'static/d/a.txt'), path.join(s.dir, 'static/absolute.txt'));
    fs.symlinkSync('d/a.txt', path.join(s.dir, 'static/relative.txt'));
    assert.equal((await s.request('GET', '/static/absolute.txt')).status, 404);
    assert.equal((await s.request('GET', '/static/relative.txt')).body, 'inside');
  });
});

// Opens a connection, sends `head` and `bodyBytes` of the body it announces,
// then stalls; resolves with the answer's first bytes (or '' when none came
// within waitMs) and leaves the socket open for closeAll.
function stalledUpload(port, head, bodyBytes, waitMs = 3000) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    let answer = '';
    const timer = setTimeout(() => resolve({ socket, answer }), waitMs);
    socket.on('data', (d) => {
      answer += d.toString('latin1');
      if (answer.includes('\r\n\r\n')) {
        clearTimeout(timer);
        resolve({ socket, answer });
      }
    });
    socket.on('error', () => {});
    socket.write(head);
    if (bodyBytes > 0) socket.write(Buffer.alloc(bodyBytes, 'x'));
  });
}
const uploadHead = (port, { cookie, boundary = 'b', length = 8 * 1024 * 1024 } = {}) =>
  `POST /transactions/import HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n` +
  `Content-Type: multipart/form-data; boundary=${boundary}\r\nContent-Length: ${length}\r\n` +
  (cookie ? `Cookie: ${cookie}\r\n` : '') + '\r\n';
const firstLine = (answer) => answer.split('\r\n')[0];

describe('uploads', () => {
  let s;
  let cookie;
  before(async () => {
    const port = await freePort();
    s = await startServer({ port, config: null, env: { 'SERVER.PORT': String(port), 'SESSION.SECRET': 'upload-test-secret-of-32-bytes-or-more', 'SERVER.UPLOAD_BUDGET_MIB': '16' } });
    cookie = await register(s);
  });
  after(async () => s?.stop());

  test('100 uploads without a session, stalled after 1 MiB: each redirected from its head, peak memory barely moves', async () => {
    const idle = peakKiB(s);
    const uploads = await Promise.all(Array.from({ length: 100 }, () => stalledUpload(s.port, uploadHead(s.port), 1024 * 1024)));
    const grown = peakKiB(s) - idle;
    for (const { socket } of uploads) socket.destroy();
    const answers = uploads.map((u) => firstLine(u.answer));
    assert.equal(answers.filter((a) => a === 'HTTP/1.1 303 See Other').length, 100, answers.slice(0, 3).join(' | '));
    assert.match(uploads[0].answer, /Location: \/login\?error=required/);
    assert.ok(grown < memoryBound(16), `peak grew by ${grown} KiB`);
  });

  test('signed-in uploads past the 16 MiB budget: 503 with Retry-After from the head; room again once they end', async () => {
    const held = [];
    for (let i = 0; i < 2; ++i) held.push(await stalledUpload(s.port, uploadHead(s.port, { cookie }), 1024, 300));
    const third = await stalledUpload(s.port, uploadHead(s.port, { cookie }), 0);
    third.socket.destroy();
    assert.equal(firstLine(third.answer), 'HTTP/1.1 503 Service Unavailable');
    assert.match(third.answer, /Retry-After: \d+/);
    for (const { socket } of held) socket.destroy();
    await new Promise((r) => setTimeout(r, 300));
    const { body, headers } = multipart({ bank_account_id: '1' }, camt(entry('x')));
    const r = await s.request('POST', '/transactions/import', { cookie, body, headers });
    assert.equal(r.status, 303);
  });

  test('a multipart boundary of more than 70 characters: 400 from the head, before any body byte; 70 pass', async () => {
    const answers = await Promise.all(Array.from({ length: 8 }, () =>
      stalledUpload(s.port, uploadHead(s.port, { cookie, boundary: 'b'.repeat(16000) }).replace('/transactions/import', '/transactions'), 0)));
    for (const { socket } of answers) socket.destroy();
    assert.deepEqual([...new Set(answers.map((a) => firstLine(a.answer)))], ['HTTP/1.1 400 Bad Request']);
    const ok = await stalledUpload(s.port, uploadHead(s.port, { cookie, boundary: 'b'.repeat(70), length: 0 }), 0);
    ok.socket.destroy();
    assert.notEqual(firstLine(ok.answer), 'HTTP/1.1 400 Bad Request');
  });
});

describe('descriptors', () => {
  test('under 64 open files, 30 requests at once that need the database: none fails with 500', async () => {
    const s = await startServer({ launcher: ['prlimit', '--nofile=64:64', '--'] });
    try {
      const cookie = await register(s, { email: 'fd@example.com' });
      // Rows enough that the requests overlap and each holds a connection.
      s.db(`WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)
            INSERT INTO transactions (user_id, amount, description, type, date, created_at, updated_at)
            SELECT (SELECT id FROM users WHERE email = 'fd@example.com'), 1, 'x', 'expense',
                   '2025-01-01 00:00:00+00:00', '2025-01-01 00:00:00+00:00', '2025-01-01 00:00:00+00:00' FROM n`);
      // The connections are opened first, then every request is sent at once.
      const sockets = await Promise.all(Array.from({ length: 30 }, () => new Promise((resolve) => {
        const socket = net.connect(s.port, '127.0.0.1', () => resolve(socket));
        socket.on('error', () => resolve(socket));
      })));
      const answers = [];
      for (let round = 0; round < 5; ++round) {
        answers.push(...await Promise.all(sockets.map((socket) => new Promise((resolve) => {
          let text = '';
          const done = () => resolve(Number(text.match(/^HTTP\/1\.1 (\d{3})/)?.[1] ?? 0) || 'closed');
          socket.removeAllListeners('data');
          socket.on('data', (d) => { text += d; if (/\r\n\r\n/.test(text) && /\}\s*$/.test(text)) done(); });
          socket.once('close', done);
          setTimeout(done, 3000);
          socket.write(`GET /api/dashboard-data HTTP/1.1\r\nHost: x\r\nCookie: ${cookie}\r\n\r\n`);
        }))));
      }
      for (const socket of sockets) socket.destroy();
      const failed = answers.filter((a) => a === 500).length;
      assert.equal(failed, 0, `answers: ${answers.join(' ')}`);
      assert.ok(answers.includes(200), `answers: ${answers.join(' ')}`);
    } finally {
      await s.stop();
    }
  });
});

describe('sign-in throttle', () => {
  let s;
  const signIn = (email, password, { cookie, client, localAddress } = {}) =>
    s.request('POST', '/login', { body: { email, password }, cookie, localAddress, headers: client ? { 'X-Forwarded-For': client } : {} });
  before(async () => {
    const port = await freePort();
    s = await startServer({ port, config: `server:\n  port: ${port}\n  trusted_proxies: "127.0.0.1, ::1"\nsession:\n  secret: throttle-test-secret-of-32-bytes-or-more\n` });
  });
  after(async () => s?.stop());

  test('ten failures of strangers for an address do not lock out its owner\'s known device', async () => {
    await register(s, { email: 'owner@example.com', password: 'richtig123' });
    const first = await signIn('owner@example.com', 'richtig123', { client: '10.1.0.1' });
    const device = first.setCookies.find((c) => c.startsWith('known-device='));
    assert.ok(device, first.setCookies.join(' | '));
    assert.match(device, /HttpOnly/);
    for (let i = 0; i < 10; ++i) await signIn('owner@example.com', 'falsch', { client: `10.2.0.${i}` });
    const stranger = await signIn('owner@example.com', 'richtig123', { client: '10.3.0.1' });
    assert.equal(stranger.headers.location, '/login?error=throttled');
    const owner = await signIn('owner@example.com', 'richtig123', { cookie: cookiePair(device), client: '10.3.0.1' });
    assert.equal(owner.headers.location, '/');
    // A cookie for another address, or a forged one, is no known device.
    const forged = cookiePair(device).replace(/=.{4}/, '=AAAA');
    assert.equal((await signIn('owner@example.com', 'richtig123', { cookie: forged, client: '10.3.0.2' })).headers.location, '/login?error=throttled');
  });

  test('behind a trusted proxy each forwarded client is counted by itself', async () => {
    for (let i = 0; i < 10; ++i) await signIn(`nobody${i}@example.com`, 'x', { client: '10.4.0.1' });
    assert.equal((await signIn('other@example.com', 'x', { client: '10.4.0.1' })).headers.location, '/login?error=throttled');
    assert.equal((await signIn('other@example.com', 'x', { client: '10.4.0.2' })).headers.location, '/login?error=invalid');
    // Entries left of the proxy's own are the client's claims: the right-most counts.
    assert.equal((await signIn('other@example.com', 'x', { client: '10.4.0.3, 10.4.0.1' })).headers.location, '/login?error=throttled');
  });

  test('300 failures with 60 KB addresses: the counters keep 254 bytes of each', async () => {
    const before = statusOf(s.proc.pid, 'VmRSS');
    const long = 'a'.repeat(60 * 1024);
    for (let round = 0; round < 10; ++round) {
      await Promise.all(Array.from({ length: 30 }, (_, i) => signIn(`${long}${round}-${i}@example.com`, 'x', { localAddress: `127.0.${round + 1}.${i + 2}` })));
    }
    const grown = statusOf(s.proc.pid, 'VmRSS') - before;
    assert.ok(grown < memoryBound(8), `resident size grew by ${grown} KiB`);
  });
});

describe('exports and reports', () => {
  let s;
  let cookie;
  before(async () => {
    s = await startServer();
    cookie = await register(s, { email: 'many@example.com' });
    const user = s.db("SELECT id FROM users WHERE email = 'many@example.com'").trim();
    s.db(`INSERT INTO categories (user_id, name) VALUES (${user}, '=Kategorie');
          WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000)
          INSERT INTO transactions (user_id, category_id, amount, description, type, date, created_at, updated_at)
          SELECT ${user}, (SELECT MAX(id) FROM categories), i % 1000 + 0.5,
                 CASE i WHEN 1 THEN '=HYPERLINK("http://x")' WHEN 2 THEN '@cmd' ELSE 'Zeile ' || i END,
                 CASE i % 3 WHEN 0 THEN 'income' ELSE 'expense' END,
                 printf('%04d-%02d-%02d 00:00:00+00:00', 2000 + i % 26, i % 12 + 1, i % 28 + 1),
                 '2025-01-01 00:00:00+00:00', '2025-01-01 00:00:00+00:00' FROM n`);
  });
  after(async () => s?.stop());

  const residentKiB = () => statusOf(s.proc.pid, 'VmRSS');

  test('200,000 rows: CSV and JSON exports complete, at most 32 MB above the idle peak', async () => {
    const idle = peakKiB(s);
    const csv = await s.request('GET', '/settings/export/transactions.csv', { cookie });
    assert.equal(csv.status, 200);
    assert.equal(csv.body.trim().split('\r\n').length, 200001);
    const json = await s.request('GET', '/settings/export.json', { cookie });
    assert.equal(JSON.parse(json.body).transactions.length, 200000);
    const grown = peakKiB(s) - idle;
    assert.ok(grown < memoryBound(32), `peak grew by ${grown} KiB`);
    // A formula stays text; amounts stay numbers.
    assert.match(csv.body, /;'=HYPERLINK\(""http:\/\/x""\);|;"'=HYPERLINK/);
    assert.match(csv.body, /;'@cmd;-?\d+,\d\d;/);
    assert.match(csv.body, /;'=Kategorie;/);
    assert.doesNotMatch(csv.body, /;-?'\d/);
  });

  test('six exports at once: at most four are taken, the rest answered 503; memory returned afterwards', async () => {
    const before = residentKiB();
    const answers = await Promise.all(Array.from({ length: 6 }, () =>
      s.request('GET', '/settings/export/transactions.csv', { cookie }).then((r) => r.status)));
    assert.ok(answers.filter((a) => a === 200).length >= 1, answers.join(' '));
    assert.ok(answers.filter((a) => a === 200).length <= 4, answers.join(' '));
    assert.ok(answers.every((a) => a === 200 || a === 503), answers.join(' '));
    const grown = residentKiB() - before;
    assert.ok(grown < memoryBound(32), `resident size grew by ${grown} KiB and stayed`);
  });

  test('/reports of 200,000 rows: at most 32 MB above the idle peak, memory returned afterwards', async () => {
    const idle = peakKiB(s);
    const before = residentKiB();
    const r = await s.request('GET', '/api/reports?year=2010', { cookie });
    assert.equal(r.status, 200);
    const report = JSON.parse(r.body);
    assert.equal(report.months.length, 12);
    assert.equal(report.categories[0].count, 5128);
    const grown = peakKiB(s) - idle;
    assert.ok(grown < memoryBound(32), `peak grew by ${grown} KiB`);
    assert.ok(residentKiB() - before < memoryBound(32), 'resident size stayed up');
  });
});

describe('booking', () => {
  let s;
  before(async () => { s = await startServer(); });
  after(async () => s?.stop());
  const rule = (start_date) => ({ description: 'Miete', amount: '1', type: 'expense', start_date, interval: 'daily' });

  test('500 daily rules two years behind: a page load books a few thousand rows, the next loads go on, another user writes meanwhile', async () => {
    const cookie = await register(s, { email: 'rules@example.com' });
    const other = await register(s, { email: 'other@example.com' });
    const user = s.db("SELECT id FROM users WHERE email = 'rules@example.com'").trim();
    const twoYearsAgo = new Date(Date.now() - 2 * 365 * 86400000).toISOString().slice(0, 10);
    s.db(`WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)
          INSERT INTO recurrence_rules (user_id, amount, description, type, interval, interval_count, start_date, is_active, created_at, updated_at)
          SELECT ${user}, 1, 'Regel ' || i, 'expense', 'daily', 1, '${twoYearsAgo} 00:00:00+00:00', true,
                 '2025-01-01 00:00:00+00:00', '2025-01-01 00:00:00+00:00' FROM n`);
    const rows = () => Number(s.db(`SELECT COUNT(*) FROM transactions WHERE user_id = ${user}`).trim());
    const page = s.request('GET', '/', { cookie });
    const started = Date.now();
    const write = await s.request('POST', '/transactions', { cookie: other, body: { description: 'Brot', amount: '2', type: 'expense', date: '2025-03-01' } });
    const waited = Date.now() - started;
    assert.equal((await page).status, 200);
    assert.equal(write.headers.location, '/transactions?success=transaction_created');
    const first = rows();
    assert.ok(first > 0 && first <= 8000, `${first} rows after one load`);
    await s.request('GET', '/', { cookie });
    assert.ok(rows() > first, 'the next load goes on');
    if (!sanitized) assert.ok(waited < 5000, `another user's write waited ${waited} ms`);
    // The 501st rule is refused.
    const more = await s.request('POST', '/transactions/recurring', { cookie, body: rule('2025-01-01') });
    assert.equal(more.headers.location, '/transactions?error=too_many_rules');
  });

  test('a rule starting before 1900 is refused', async () => {
    const cookie = await register(s);
    for (const [start, location] of [['1899-12-31', '/transactions?error=invalid_date'], ['0001-01-01', '/transactions?error=invalid_date'], ['1900-01-01', '/transactions?success=recurring_created']]) {
      const r = await s.request('POST', '/transactions/recurring', { cookie, body: { ...rule(start), end_date: '1900-01-05' } });
      assert.equal(r.headers.location, location, start);
    }
  });
});

describe('smaller points', () => {
  let s;
  before(async () => { s = await startServer(); });
  after(async () => s?.stop());

  test('a NUL byte in the e-mail address is refused on the profile and at registration', async () => {
    const cookie = await register(s, { email: 'nul@example.com' });
    const r = await s.request('POST', '/profile', { cookie, body: { name: 'N', email: 'nul\0x@example.com', current_password: 'secret123' } });
    assert.equal(r.headers.location, '/profile?error=invalid_email');
    assert.equal(s.db("SELECT COUNT(*) FROM users WHERE email LIKE 'nul%' AND email <> 'nul@example.com'").trim(), '0');
    const reg = await s.request('POST', '/register', { body: { name: 'N', email: 'a\0b@example.com', password: 'secret123', password_confirm: 'secret123' } });
    assert.equal(reg.headers.location, '/register?error=invalid_email');
  });

  test('an over-long or NUL registration password gets its own code, never error=server', async () => {
    for (const [password, code] of [['p'.repeat(73), 'password_too_long'], ['secret12\0x', 'password_invalid']]) {
      const r = await s.request('POST', '/register', { body: { name: 'N', email: `pw${code}@example.com`, password, password_confirm: password } });
      assert.equal(r.headers.location, `/register?error=${code}`);
      const page = await s.request('GET', r.headers.location);
      assert.match(page.body, /Passwort darf/);
    }
  });

  test('a cross-site check that compares the scheme: https://host is another origin than http://host', async () => {
    const cookie = await register(s);
    const host = `127.0.0.1:${s.port}`;
    for (const [origin, status] of [[`https://${host}`, 403], [`http://${host}`, 303]]) {
      const r = await s.request('POST', '/logout', { cookie, headers: { Origin: origin } });
      assert.equal(r.status, status, origin);
    }
  });
});
