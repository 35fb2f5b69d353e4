// Hostile clients: hundreds of silent or trickling connections, oversized
// and malformed requests, invalid percent-encoding and invalid UTF-8. Each
// gets a clear 4xx or the described fallback, the server keeps serving, and
// no request leaves a row that was only half sent.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import { startServer, register, rawRequest, cookiePair, onPostgres } from './harness.mjs';

const form = { 'Content-Type': 'application/x-www-form-urlencoded' };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The soft limit of open files of this process (the server inherits it).
function openFileLimit() {
  const line = fs.readFileSync('/proc/self/limits', 'utf8').split('\n').find((l) => l.startsWith('Max open files'));
  return Number(line?.split(/\s+/)[3] ?? Infinity);
}

// Rows in every table, to show that a rejected request wrote nothing.
const TABLES = ['users', 'bank_accounts', 'depots', 'transactions', 'recurrence_rules', 'categories'];
const rowCounts = (s) => s.db(TABLES.map((t) => `SELECT COUNT(*) FROM ${t};`).join('')).trim();

async function stillServing(s) {
  const r = await s.request('GET', '/login');
  assert.equal(r.status, 200, 'the server answers a normal request');
  assert.equal(s.proc.exitCode, null, 'the server is running');
  assert.equal(s.proc.signalCode, null, 'the server is running');
}

// Writes `head`, then `total` bytes of body as fast as the server takes them,
// and collects the answer. Write errors after the answer are expected: the
// server stops reading once it has refused the request.
function sendHuge(port, head, total, { chunked = false } = {}) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    const chunks = [];
    let sent = 0;
    const piece = Buffer.alloc(64 * 1024, 'a');
    const done = () => resolve({ answer: Buffer.concat(chunks).toString('latin1'), sent });
    socket.on('data', (c) => chunks.push(c));
    socket.on('close', done);
    socket.on('error', () => {});
    socket.setTimeout(20000, () => socket.destroy());
    const pump = () => {
      while (sent < total && !socket.destroyed) {
        const n = Math.min(piece.length, total - sent);
        const data = chunked ? Buffer.concat([Buffer.from(`${n.toString(16)}\r\n`), piece.subarray(0, n), Buffer.from('\r\n')]) : piece.subarray(0, n);
        sent += n;
        if (!socket.write(data)) return socket.once('drain', pump);
      }
      if (chunked && !socket.destroyed) socket.write('0\r\n\r\n');
    };
    socket.write(head);
    pump();
  });
}

const statusOf = (answer) => Number(answer.match(/^HTTP\/1\.1 (\d{3})/)?.[1] ?? 0);

describe('slow and idle clients', () => {
  // The server's head time-out: a silent or trickling client is dropped this
  // long after its connection was accepted.
  const HEAD_TIMEOUT_MS = 30000;
  const CONNECTIONS = 500;
  const enoughFiles = openFileLimit() >= 2 * CONNECTIONS + 100;
  let s;
  let cookie;
  before(async () => {
    s = await startServer();
    cookie = await register(s);
  });
  after(async () => s?.stop());

  test(`${CONNECTIONS} silent or trickling connections: normal requests answered within a second, the idle ones dropped at the time-out`, {
    skip: enoughFiles ? false : `needs ulimit -n >= ${2 * CONNECTIONS + 100} (is ${openFileLimit()})`,
    timeout: HEAD_TIMEOUT_MS + 30000,
  }, async () => {
    const sockets = [];
    const opened = Date.now();
    await Promise.all(Array.from({ length: CONNECTIONS }, (_, i) => new Promise((resolve, reject) => {
      const socket = net.connect(s.port, '127.0.0.1', () => resolve());
      const entry = { socket, closedAfter: null, trickle: null };
      socket.on('error', () => {});
      socket.on('close', () => {
        entry.closedAfter = Date.now() - opened;
        clearInterval(entry.trickle);
      });
      socket.once('error', reject);
      // Every other connection sends a request head one byte per second.
      if (i % 2 === 1) {
        const head = Buffer.from('GET /login HTTP/1.1\r\nHost: localhost\r\nX-Slow: ' + 'x'.repeat(200));
        let at = 0;
        entry.trickle = setInterval(() => socket.writable && socket.write(head.subarray(at, ++at)), 1000);
      }
      sockets.push(entry);
    })));

    // Normal clients, on fresh connections, while all of them hang on.
    const latencies = [];
    for (let i = 0; i < 6; i++) {
      for (const [target, c] of [['/login', undefined], ['/accounts', cookie]]) {
        const t0 = performance.now();
        const r = await s.request('GET', target, { cookie: c });
        latencies.push(performance.now() - t0);
        assert.equal(r.status, 200, `GET ${target}`);
      }
      await sleep(1000);
    }
    console.log(`answers while ${CONNECTIONS} connections hang: max ${Math.max(...latencies).toFixed(1)} ms`);
    assert.ok(Math.max(...latencies) < 1000, `every answer within a second: ${latencies.map((l) => l.toFixed(0)).join(' ')}`);
    assert.equal(sockets.filter((e) => e.closedAfter !== null).length, 0, 'none dropped before the time-out');

    // Then the server drops every one of them at the time-out.
    const deadline = Date.now() + HEAD_TIMEOUT_MS + 10000;
    while (sockets.some((e) => e.closedAfter === null) && Date.now() < deadline) await sleep(200);
    const open = sockets.filter((e) => e.closedAfter === null).length;
    for (const e of sockets) e.socket.destroy();
    assert.equal(open, 0, 'all dropped');
    const times = sockets.map((e) => e.closedAfter);
    console.log(`dropped between ${Math.min(...times)} and ${Math.max(...times)} ms`);
    assert.ok(Math.min(...times) >= HEAD_TIMEOUT_MS - 1000, `not before the time-out: ${Math.min(...times)} ms`);
    assert.ok(Math.max(...times) <= HEAD_TIMEOUT_MS + 5000, `at the time-out: ${Math.max(...times)} ms`);
    await stillServing(s);
  });
});

describe('hostile input', () => {
  let s;
  let cookie;
  before(async () => {
    s = await startServer();
    cookie = await register(s, { email: 'hostile@example.com' });
  });
  after(async () => s?.stop());

  describe('oversized', () => {
    const MB50 = 50 * 1024 * 1024;
    for (const chunked of [false, true]) {
      for (const target of ['/accounts/bank', '/register']) {
        test(`a 50 MB ${chunked ? 'chunked ' : ''}body to ${target}: 413, no row`, async () => {
          const before = rowCounts(s);
          const length = chunked ? 'Transfer-Encoding: chunked' : `Content-Length: ${MB50 + 'name=x&bank_name=y&account_type=z&email=e&iban='.length}`;
          const head = `POST ${target} HTTP/1.1\r\nHost: localhost\r\nCookie: ${cookie}\r\nContent-Type: application/x-www-form-urlencoded\r\n${length}\r\n\r\n` +
            (chunked ? '' : 'name=x&bank_name=y&account_type=z&email=e&iban=');
          const { answer } = await sendHuge(s.port, head, MB50, { chunked });
          assert.equal(statusOf(answer), 413, answer.slice(0, 200));
          assert.equal(rowCounts(s), before);
          await stillServing(s);
        });
      }
    }

    test('a 100 KB header: 431', async () => {
      const answer = await rawRequest(s.port, `GET /login HTTP/1.1\r\nHost: localhost\r\nX-Big: ${'b'.repeat(100 * 1024)}\r\n\r\n`);
      assert.equal(statusOf(answer), 431, answer.slice(0, 200));
      await stillServing(s);
    });

    test('a cookie of 10,000 characters: not signed in, no crash', async () => {
      for (const value of ['A'.repeat(10000), `${cookie.split('=')[1]}${'A'.repeat(10000)}`, `${'A'.repeat(9990)}|x|y`]) {
        const page = await s.request('GET', '/accounts', { cookie: `user-session=${value}` });
        assert.equal(page.status, 303);
        assert.equal(page.headers.location, '/login?error=required');
        const json = await s.request('GET', '/api/dashboard-data', { cookie: `user-session=${value}` });
        assert.equal(json.status, 401);
      }
      // Beside a long cookie of another name, the real one still counts.
      const both = await s.request('GET', '/accounts', { cookie: `other=${'x'.repeat(10000)}; ${cookie}` });
      assert.equal(both.status, 200);
      await stillServing(s);
    });
  });

  describe('malformed requests', () => {
    const cases = [
      ['no request line', 'GARBAGE\r\n\r\n', 400],
      ['HTTP/1.1 without Host', 'GET /login HTTP/1.1\r\n\r\n', 400],
      ['a header line without colon', 'GET /login HTTP/1.1\r\nHost: x\r\nbroken line\r\n\r\n', 400],
      ['a NUL in a header', 'GET /login HTTP/1.1\r\nHost: x\r\nX-A: a\0b\r\n\r\n', 400],
      ['a Content-Length that is no number', 'POST /login HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n', 400],
      ['two different Content-Lengths', 'POST /login HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab', 400],
      ['Content-Length beside chunked', 'POST /login HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n', 400],
      ['a chunk size that is no number', 'POST /login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n', 400],
      ['an unknown HTTP version', 'GET /login HTTP/3.7\r\nHost: x\r\n\r\n', 505],
    ];
    for (const [what, bytes, status] of cases) {
      test(`${what}: ${status}`, async () => {
        const before = rowCounts(s);
        const answer = await rawRequest(s.port, bytes);
        assert.equal(statusOf(answer), status, answer.slice(0, 200));
        assert.equal(rowCounts(s), before);
        await stillServing(s);
      });
    }
  });

  describe('broken multipart bodies write nothing', () => {
    const part = (name, value) => `--B\r\nContent-Disposition: form-data; name="${name}"\r\n\r\n${value}\r\n`;
    const required = part('name', 'MP') + part('bank_name', 'Bank') + part('account_type', 'checking');
    const cases = [
      ['no boundary parameter', 'multipart/form-data', `${required}--B--\r\n`],
      ['another boundary than the declared one', 'multipart/form-data; boundary=C', `${required}--B--\r\n`],
      ['no closing delimiter after the last part', 'multipart/form-data; boundary=B', `${required}${part('balance', '5')}`.slice(0, -2)],
      ['the body broken off inside a later part', 'multipart/form-data; boundary=B', `${required}--B\r\nContent-Disposition: form-data; name="balance"\r\n\r\n12`],
      ['a part header without colon after the required parts', 'multipart/form-data; boundary=B', `${required}--B\r\nbroken\r\n\r\n5\r\n--B--\r\n`],
      ['a boundary over 70 characters', `multipart/form-data; boundary=${'B'.repeat(80)}`, required.replaceAll('--B', `--${'B'.repeat(80)}`) + `--${'B'.repeat(80)}--\r\n`],
    ];
    for (const [what, type, body] of cases) {
      test(what, async () => {
        const before = rowCounts(s);
        const r = await s.request('POST', '/accounts/bank', { cookie, headers: { 'Content-Type': type }, body: Buffer.from(body) });
        assert.ok(r.status === 303 || (r.status >= 400 && r.status < 500), `status ${r.status}`);
        if (r.status === 303) assert.equal(r.headers.location, '/accounts?error=required_fields');
        assert.equal(rowCounts(s), before);
      });
    }

    test('the same parts, well formed, make the row', async () => {
      const whole = part('name', 'MP-whole') + part('bank_name', 'Bank') + part('account_type', 'checking') + part('balance', '5');
      const r = await s.request('POST', '/accounts/bank', { cookie, headers: { 'Content-Type': 'multipart/form-data; boundary=B' }, body: Buffer.from(`${whole}--B--\r\n`) });
      assert.equal(r.headers.location, '/accounts?success=bank_created');
      assert.equal(s.db("SELECT balance FROM bank_accounts WHERE name = 'MP-whole'").trim(), '5.0');
    });
  });

  describe('invalid percent-encoding', () => {
    test('in the body: the broken field counts as missing, no row', async () => {
      for (const body of ['name=%zz&bank_name=B&account_type=c', 'name=ok&bank_name=B%&account_type=c', 'name=ok&bank_name=B&account_type=%4']) {
        const before = rowCounts(s);
        const r = await s.request('POST', '/accounts/bank', { cookie, headers: form, body });
        assert.equal(r.headers.location, '/accounts?error=required_fields', body);
        assert.equal(rowCounts(s), before);
      }
      const r = await s.request('POST', '/transactions', { cookie, headers: form, body: 'description=%G0&amount=1&type=expense&date=2025-01-01' });
      assert.equal(r.headers.location, '/transactions?error=required_fields');
    });

    test('in the query: the page renders, the broken parameter is ignored', async () => {
      for (const target of ['/login?error=%zz', '/login?error=inval%id', '/register?error=%', '/transactions?x=%ff%']) {
        const r = await s.request('GET', target, { cookie });
        assert.equal(r.status, 200, target);
        assert.ok(!r.body.includes('Ungültige E-Mail-Adresse'), target);
      }
    });

    test('in the path: no route matches, the id is refused', async () => {
      for (const target of ['/acc%zzounts', '/login%', '/%ff%fe', '/static/%zz', '/static/..%2f..%2fetc%2fpasswd']) {
        const r = await s.request('GET', target);
        assert.equal(r.status, 404, target);
      }
      for (const id of ['%zz', '%31%', '1%00']) {
        const del = await s.request('DELETE', `/transactions/${id}`, { cookie });
        assert.equal(del.status, 400, id);
        const toggle = await s.request('POST', `/transactions/recurring/${id}/toggle`, { cookie });
        assert.equal(toggle.status, 400, id);
      }
      await stillServing(s);
    });
  });

  // SQLite and an SQL_ASCII database keep the bytes as sent; a UTF8 database
  // keeps U+FFFD for each ill-formed byte (every byte of 0x80 and up here),
  // as the JSON document and a browser show them, and PostgreSQL for a NUL.
  const databases = onPostgres ? [['UTF8', true], ['SQL_ASCII', false]] : [[undefined, false]];
  for (const [encoding, replaced] of databases) describe(`invalid UTF-8 in every text field${encoding ? ` (${encoding})` : ''}`, () => {
    let s;
    before(async () => {
      s = await startServer({ postgresEncoding: encoding });
    });
    after(async () => s?.stop());
    // A different ill-formed sequence per field: a lone continuation byte, a
    // truncated sequence, an overlong form, a surrogate, bytes that never
    // occur; and a NUL byte.
    const bad = ['%80', '%C3', '%C0%AF', '%ED%A0%80', '%FF%FE', '%00'];
    const kept = (bytes) => [...bytes].map((b) => ((replaced && b >= 0x80) || (onPostgres && b === 0) ? 'EFBFBD' : b.toString(16).padStart(2, '0').toUpperCase())).join('');
    const hex = (encoded) => kept(Buffer.from(encoded.replace(/%([0-9A-F]{2})/g, (_, h) => String.fromCharCode(parseInt(h, 16))), 'latin1'));
    let n = 0;
    const text = (label) => `${label}${bad[n++ % bad.length]}x`;
    const body = (fields) => Object.entries(fields).map(([k, v]) => `${k}=${v}`).join('&');
    let user;

    test('registration and login with such a name, address and password', async () => {
      user = { name: text('Nm'), email: text('mail'), password: text('password') };
      const r = await s.request('POST', '/register', { headers: form, body: body({ ...user, password_confirm: user.password }) });
      assert.equal(r.status, 303);
      assert.equal(r.headers.location, '/');
      assert.equal(s.db(`SELECT hex(name) FROM users WHERE hex(email) = '${hex(user.email)}'`).trim(), hex(user.name));
      const login = await s.request('POST', '/login', { headers: form, body: body({ email: user.email, password: user.password }) });
      assert.equal(login.headers.location, '/');
      user.cookie = cookiePair(login.setCookies[0]);
    });

    const forms = [
      // The IBAN is checked, not stored as sent, so it is not among these.
      ['/accounts/bank', 'bank_accounts', { name: 'name', bank_name: 'bank', account_type: 'account_type' }, { balance: '1' }, '/accounts?success=bank_created'],
      ['/accounts/depot', 'depots', { name: 'name', broker_name: 'broker', depot_number: 'depot_number' }, { total_value: '2' }, '/accounts?success=depot_created'],
      ['/transactions', 'transactions', { description: 'description', type: 'type' }, { amount: '3', date: '2025-02-03' }, '/transactions?success=transaction_created'],
      ['/transactions/recurring', 'recurrence_rules', { description: 'description', type: 'type', interval: 'interval' }, { amount: '4', start_date: '2025-02-03' }, '/transactions?success=recurring_created'],
    ];
    for (const [target, table, textFields, otherFields, success] of forms) {
      test(`${target}: every text field stored byte for byte`, async () => {
        const sent = Object.fromEntries(Object.keys(textFields).map((f) => [f, text(f)]));
        const r = await s.request('POST', target, { cookie: user.cookie, headers: form, body: body({ ...sent, ...otherFields }) });
        assert.equal(r.headers.location, success);
        const columns = Object.values(textFields);
        const stored = s.db(`SELECT ${columns.map((c) => `hex(\`${c}\`)`).join(" || '|' || ")} FROM ${table} ORDER BY id DESC LIMIT 1`).trim();
        assert.equal(stored, Object.keys(textFields).map((f) => hex(sent[f])).join('|'));
      });
    }

    test('multipart: the same bytes arrive unchanged', async () => {
      const raw = Buffer.concat([
        Buffer.from('--B\r\nContent-Disposition: form-data; name="name"\r\n\r\nmp'), Buffer.from([0xff, 0xc3]),
        Buffer.from('\r\n--B\r\nContent-Disposition: form-data; name="broker_name"\r\n\r\n'), Buffer.from([0xed, 0xa0, 0x80]),
        Buffer.from('\r\n--B--\r\n'),
      ]);
      const r = await s.request('POST', '/accounts/depot', { cookie: user.cookie, headers: { 'Content-Type': 'multipart/form-data; boundary=B' }, body: raw });
      assert.equal(r.headers.location, '/accounts?success=depot_created');
      assert.equal(s.db('SELECT hex(name) || hex(broker) FROM depots ORDER BY id DESC LIMIT 1').trim(), kept(Buffer.from('6D70FFC3EDA080', 'hex')));
    });

    test('the pages still render and the JSON document is valid UTF-8', async () => {
      for (const target of ['/', '/accounts', '/transactions']) {
        const r = await s.request('GET', target, { cookie: user.cookie });
        assert.equal(r.status, 200, target);
        assert.ok(r.body.trimEnd().endsWith('</html>'), `${target} is written to the end`);
      }
      const r = await s.request('GET', '/api/dashboard-data', { cookie: user.cookie });
      assert.equal(r.status, 200);
      const json = new TextDecoder('utf-8', { fatal: true }).decode(r.raw);
      const data = JSON.parse(json);
      assert.ok(JSON.stringify(data).includes('\ufffd'), 'the ill-formed bytes show as U+FFFD');
      await stillServing(s);
    });
  });
});

describe('a copied cookie after the session ended', () => {
  let s;
  before(async () => {
    s = await startServer();
  });
  after(async () => s?.stop());

  const reads = [
    ['GET', '/'], ['GET', '/accounts'], ['GET', '/transactions'], ['GET', '/categories'], ['GET', '/settings'],
    ['GET', '/reports'], ['GET', '/profile'], ['GET', '/profile/totp'], ['GET', '/settings/export.json'],
    ['GET', '/settings/export/transactions.csv'], ['GET', '/api/dashboard-data'], ['GET', '/api/reports'],
  ];
  const writes = [
    ['POST', '/accounts/bank', { name: 'Giro', bank: 'B', account_type: 'checking', balance: '10' }],
    ['POST', '/accounts/depot', { name: 'D', broker: 'B', total_value: '5' }],
    ['POST', '/categories', { name: 'K' }],
    ['POST', '/transactions', { amount: '5', description: 'x', type: 'expense', date: '2026-01-02' }],
    ['POST', '/transactions/recurring', { amount: '5', description: 'x', type: 'expense', interval: 'monthly', start_date: '2026-01-02' }],
    ['POST', '/profile', { name: 'N', email: 'n@example.org' }],
    ['POST', '/profile/totp', { code: '123456' }],
    ['POST', '/profile/sessions/delete-others', {}],
  ];
  const tables = ['users', 'bank_accounts', 'depots', 'transactions', 'recurrence_rules', 'categories', 'sessions', 'two_factor'];
  const counts = () => s.db(tables.map((t) => `SELECT COUNT(*) FROM ${t};`).join('')).trim();

  // Every read and write is answered by the guard (303 to the login or 401)
  // and no table gains a row.
  async function refusedEverywhere(cookie) {
    const before = counts();
    for (const [method, path, body] of [...reads, ...writes]) {
      const r = await s.request(method, path, { cookie, body });
      if (path.startsWith('/api/')) {
        assert.equal(r.status, 401, path);
      } else {
        assert.equal(r.status, 303, `${method} ${path}`);
        assert.equal(r.headers.location, '/login?error=required', `${method} ${path}`);
      }
    }
    assert.equal(counts(), before);
  }
  const password = 'altes-passwort';

  test('after logout', async () => {
    const cookie = await register(s, { email: 'out@example.org', password });
    assert.equal((await s.request('GET', '/accounts', { cookie })).status, 200);
    await s.request('POST', '/logout', { cookie });
    await refusedEverywhere(cookie);
  });

  test('after a password change elsewhere', async () => {
    const stolen = await register(s, { email: 'stolen@example.org', password });
    const login = await s.request('POST', '/login', { body: { email: 'stolen@example.org', password } });
    const mine = cookiePair(login.setCookies[0]);
    const r = await s.request('POST', '/profile/password', { cookie: mine, body: { current_password: password, password: 'neues-passwort', password_confirm: 'neues-passwort' } });
    assert.equal(r.headers.location, '/profile?success=password_changed');
    await refusedEverywhere(stolen);
  });

  test('after account deletion: nothing read, nothing written for a user that is gone', async () => {
    const cookie = await register(s, { email: 'gone@example.org', password });
    const copy = await s.request('POST', '/login', { body: { email: 'gone@example.org', password } });
    const other = cookiePair(copy.setCookies[0]);
    await s.request('POST', '/accounts/bank', { cookie, body: { name: 'Giro', bank: 'B', account_type: 'checking' } });
    const id = s.db("SELECT id FROM users WHERE email = 'gone@example.org'").trim();
    const r = await s.request('POST', '/settings/delete-account', { cookie, body: { password } });
    assert.equal(r.headers.location, '/login?success=account_deleted');
    // Foreign keys are off in SQLite: the records themselves must be gone.
    for (const t of ['sessions', 'bank_accounts', 'two_factor', 'recovery_codes']) {
      assert.equal(s.db(`SELECT COUNT(*) FROM ${t} WHERE user_id = ${id}`).trim(), '0', t);
    }
    for (const c of [cookie, other]) await refusedEverywhere(c);
    const orphans = tables.filter((t) => t !== 'users').map((t) => s.db(`SELECT COUNT(*) FROM ${t} WHERE user_id = ${id}`).trim());
    assert.ok(orphans.every((n) => n === '0'), 'no row belongs to the deleted user');
  });
});
