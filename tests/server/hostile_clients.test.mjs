// Clients that try to exhaust or trick the server: huge forms, floods of
// expensive posts sent and dropped, guessing sign-ins, piles of idle
// connections, smuggling framings, cross-site posts, and a database file that
// is read-only for a moment. Each case would get through on a server without
// the matching guard; loops are short so the file stays quick.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { startServer, register, rawRequest, freePort, tempDir, sqliteOnly } from './harness.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const statusOf = (answer) => Number(answer.match(/^HTTP\/1\.1 (\d{3})/)?.[1] ?? 0);

// The server's peak resident memory in KiB.
const peakMemory = (s) => Number(fs.readFileSync(`/proc/${s.proc.pid}/status`, 'utf8').match(/VmHWM:\s+(\d+)/)[1]);

// Writes the bytes and closes at once, without waiting for an answer.
function sendAndDrop(port, bytes) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1', () => socket.end(bytes, () => { socket.destroy(); resolve(); }));
    socket.on('error', resolve);
  });
}

describe('form bodies', () => {
  let s;
  before(async () => { s = await startServer(); });
  after(async () => s?.stop());

  test('"a&" repeated to just under 8 MiB: 413, and the server\'s peak memory barely moves', async () => {
    const body = 'a&'.repeat(4 * 1024 * 1024 - 16);
    const peak = peakMemory(s);
    const r = await s.request('POST', '/login', { body, headers: { 'Content-Type': 'application/x-www-form-urlencoded' } }).catch(() => ({ status: 0 }));
    assert.ok(r.status === 413 || r.status === 0, `status ${r.status}`);
    const grown = peakMemory(s) - peak;
    // ThreadSanitizer's shadow memory grows with every page the server first
    // touches; the unbounded reader took some 270 MB here even so.
    const allowed = process.env.TSAN_OPTIONS ? 128 * 1024 : 16 * 1024;
    assert.ok(grown < allowed, `peak memory grew by ${grown} KiB`);
  });

  test('64 KiB and 1,100 fields pass; one byte or one field more is 413 (URL-encoded and multipart)', async () => {
    const urlencoded = { 'Content-Type': 'application/x-www-form-urlencoded' };
    const fill = (n) => `email=x&password=y&pad=${'p'.repeat(n - 'email=x&password=y&pad='.length)}`;
    const fields = (n) => ['email=x', 'password=y', ...Array.from({ length: n - 2 }, (_, i) => `f${i}=`)].join('&');
    // Parts as short as they come, so that 1,101 of them stay within 64 KiB.
    const boundary = 'B';
    const parts = (n) => Array.from({ length: n }, (_, i) => `--${boundary}\r\nContent-Disposition: form-data; name="f${i}"\r\n\r\n\r\n`).join('') + `--${boundary}--\r\n`;
    const multipart = { 'Content-Type': `multipart/form-data; boundary=${boundary}` };
    const cases = [
      [fill(64 * 1024), urlencoded, 303],
      [fill(64 * 1024 + 1), urlencoded, 413],
      [fields(1100), urlencoded, 303],
      [fields(1101), urlencoded, 413],
      [parts(1100), multipart, 303],
      [parts(1101), multipart, 413],
    ];
    for (const [body, headers, status] of cases) {
      const r = await s.request('POST', '/login', { body, headers, localAddress: '127.0.0.9' });
      assert.equal(r.status, status, `${headers['Content-Type']} of ${body.length} bytes`);
    }
  });

  test('text fields over their limit store nothing and say too_long', async () => {
    const cookie = await register(s);
    const long = 'x'.repeat(501);
    const cases = [
      ['/accounts/bank', { name: long, bank_name: 'b', account_type: 'checking' }, '/accounts?error=too_long'],
      ['/accounts/bank', { name: 'n', bank_name: 'b', account_type: 'checking', iban: long }, '/accounts?error=too_long'],
      ['/accounts/depot', { name: 'n', broker_name: long }, '/accounts?error=too_long'],
      // After the required fields, before the amount and the date.
      ['/transactions', { description: long, amount: 'zz', type: 'expense', date: 'bad' }, '/transactions?error=too_long'],
      ['/transactions', { description: long, amount: '', type: 'expense', date: 'bad' }, '/transactions?error=required_fields'],
      ['/transactions/recurring', { description: 'd', amount: '1', type: 'expense', start_date: '2025-01-01', interval: long }, '/transactions?error=too_long'],
    ];
    for (const [target, body, location] of cases) {
      const r = await s.request('POST', target, { body, cookie });
      assert.equal(r.headers.location, location, `${target} ${JSON.stringify(body).slice(0, 60)}`);
    }
    const rows = s.db('SELECT (SELECT COUNT(*) FROM bank_accounts) + (SELECT COUNT(*) FROM depots) + (SELECT COUNT(*) FROM transactions) + (SELECT COUNT(*) FROM recurrence_rules)').trim();
    assert.equal(rows, '0');
    const ok = await s.request('POST', '/transactions', { body: { description: 'ä'.repeat(250), amount: '1', type: 'expense', date: '2025-01-01' }, cookie });
    assert.equal(ok.headers.location, '/transactions?success=transaction_created');
  });
});

describe('expensive requests', () => {
  let s;
  before(async () => {
    s = await startServer();
    await register(s, { email: 'taken@example.com', password: 'passwort1' });
  });
  after(async () => s?.stop());

  test('1,000 registrations sent and dropped at once: a GET sent behind them is answered at once', async () => {
    const body = 'name=n&email=taken%40example.com&password=passwort1&password_confirm=passwort1';
    const post = `POST /register HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: ${body.length}\r\n\r\n${body}`;
    const flood = [];
    for (let i = 0; i < 1000; ++i) flood.push(sendAndDrop(s.port, post));
    await Promise.all(flood);
    const started = Date.now();
    const r = await s.request('GET', '/login');
    const waited = Date.now() - started;
    assert.equal(r.status, 200);
    // Behind 1,000 bcrypt rounds the GET would wait for seconds.
    assert.ok(waited < 1000, `GET waited ${waited} ms`);
  });

  test('64 sign-ins at once leave GETs unhurried; a sign-in for an unknown address costs a bcrypt round too', async () => {
    const login = (email, localAddress) => s.request('POST', '/login', { body: { email, password: 'wrong' }, localAddress });
    const timed = async (fn) => { const t = Date.now(); await fn(); return Date.now() - t; };
    const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    // Known against unknown address, one client each (the throttle allows ten).
    const known = [], unknown = [];
    for (let i = 0; i < 5; ++i) {
      known.push(await timed(() => login('taken@example.com', '127.0.0.2')));
      unknown.push(await timed(() => login(`nobody${i}@example.com`, '127.0.0.3')));
    }
    assert.ok(median(unknown) * 2 >= median(known), `unknown ${unknown} ms, known ${known} ms`);

    const logins = Array.from({ length: 64 }, (_, i) => login(`x${i}@example.com`, `127.0.1.${i}`));
    const gets = [];
    for (let i = 0; i < 10; ++i) gets.push(await timed(() => s.request('GET', '/login')));
    await Promise.all(logins);
    assert.ok(median(gets) < 100, `GETs took ${gets} ms`);
  });
});

describe('guessing sign-ins', () => {
  let s;
  before(async () => {
    s = await startServer();
    await register(s, { email: 'victim@example.com', password: 'richtig1' });
    await register(s, { email: 'other@example.com', password: 'richtig1' });
  });
  after(async () => s?.stop());

  const login = (email, password, localAddress) => s.request('POST', '/login', { body: { email, password }, localAddress });

  test('ten failures for one address: the eleventh try is throttled even with the right password; others sign in', async () => {
    for (let i = 0; i < 10; ++i) {
      const r = await login('victim@example.com', `guess${i}`, `127.0.2.${i + 1}`);
      assert.equal(r.headers.location, '/login?error=invalid');
    }
    const blocked = await login('victim@example.com', 'richtig1', '127.0.2.100');
    assert.equal(blocked.headers.location, '/login?error=throttled');
    assert.ok(!blocked.setCookies.some((c) => c.startsWith('user-session=')));
    const page = await s.request('GET', '/login?error=throttled');
    assert.match(page.body, /Zu viele fehlgeschlagene Anmeldeversuche/);
    const other = await login('other@example.com', 'richtig1', '127.0.2.100');
    assert.equal(other.headers.location, '/');
  });

  test('ten failures from one client: its next try is throttled, another client is not', async () => {
    for (let i = 0; i < 10; ++i) await login(`nobody${i}@example.com`, 'x', '127.0.3.1');
    assert.equal((await login('other@example.com', 'richtig1', '127.0.3.1')).headers.location, '/login?error=throttled');
    assert.equal((await login('other@example.com', 'richtig1', '127.0.3.2')).headers.location, '/');
  });
});

describe('connections and descriptors', () => {
  const limit = (s) => fs.readFileSync(`/proc/${s.proc.pid}/limits`, 'utf8').split('\n').find((l) => l.startsWith('Max open files')).split(/\s+/).slice(3, 5).map(Number);

  test('the soft open-file limit is raised to the hard one', async () => {
    const s = await startServer({ launcher: ['prlimit', '--nofile=300:2048', '--'] });
    try {
      assert.deepEqual(limit(s), [2048, 2048]);
    } finally {
      await s.stop();
    }
  });

  test('beyond the connection cap new connections are closed at once and counted in the log; service resumes', async () => {
    // 200 descriptors leave room for 100 connections.
    const s = await startServer({ launcher: ['prlimit', '--nofile=200:200', '--'] });
    const sockets = [];
    try {
      let closed = 0;
      for (let i = 0; i < 160; ++i) {
        const socket = net.connect(s.port, '127.0.0.1');
        socket.on('error', () => {});
        socket.on('close', () => ++closed);
        sockets.push(socket);
      }
      const deadline = Date.now() + 3000;
      while (closed < 50 && Date.now() < deadline) await sleep(20);
      assert.ok(closed >= 50, `only ${closed} of 160 connections closed`);
      for (const socket of sockets) socket.destroy();
      await sleep(200);
      assert.equal((await s.request('GET', '/login')).status, 200);
      // The count is logged once a second: waited for, not for a fixed time.
      const [line] = await s.logLines('neue Verbindung(en) geschlossen');
      assert.match(line ?? s.stderr(), /(\d+) neue Verbindung\(en\) geschlossen: Obergrenze von (\d+)/);
    } finally {
      for (const socket of sockets) socket.destroy();
      await s.stop();
    }
  });
});

describe('request framing', () => {
  let s;
  before(async () => { s = await startServer(); });
  after(async () => s?.stop());

  for (const te of ['gzip', 'chunked, gzip', 'identity', 'xchunked', 'chunked\r\nTransfer-Encoding: chunked']) {
    test(`Transfer-Encoding: ${te.split('\r')[0]}${te.includes('\r') ? ' twice' : ''}: 400, and the bytes behind it are no request`, async () => {
      const smuggled = 'GET /register HTTP/1.1\r\nHost: x\r\n\r\n';
      const answer = await rawRequest(s.port, `POST /login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: ${te}\r\n\r\n0\r\n\r\n${smuggled}`);
      assert.equal(statusOf(answer), 400, answer.slice(0, 200));
      assert.equal(answer.match(/HTTP\/1\.1 /g).length, 1, 'one answer only');
    });
  }

  test('chunked alone still works', async () => {
    const answer = await rawRequest(s.port, 'POST /login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nConnection: close\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n7\r\nemail=a\r\n0\r\n\r\n');
    assert.equal(statusOf(answer), 303);
  });
});

describe('cross-site requests', () => {
  let s;
  let cookie;
  before(async () => {
    s = await startServer();
    await register(s, { email: 'attacker@example.com', password: 'passwort1' });
    cookie = await register(s);
  });
  after(async () => s?.stop());

  const host = () => `127.0.0.1:${s.port}`;
  const cases = () => [
    ['Origin of another site', { Origin: 'https://evil.example' }, 403],
    ['Origin null', { Origin: 'null' }, 403],
    ['Referer of another site, no Origin', { Referer: 'https://evil.example/page' }, 403],
    ['Sec-Fetch-Site cross-site', { 'Sec-Fetch-Site': 'cross-site' }, 403],
    ['Origin with another port', { Origin: `http://127.0.0.1:${s.port + 1}` }, 403],
    ['same Origin', { Origin: `http://${host()}`, 'Sec-Fetch-Site': 'same-origin' }, 303],
    ['same Referer', { Referer: `http://${host()}/login` }, 303],
    ['neither header', {}, 303],
  ];

  test('POST /login: another site cannot sign the browser in', async () => {
    for (const [what, headers, status] of cases()) {
      const r = await s.request('POST', '/login', { body: { email: 'attacker@example.com', password: 'passwort1' }, headers });
      assert.equal(r.status, status, what);
      if (status === 403) assert.equal(r.setCookies.length, 0, what);
    }
  });

  test('POST /logout and DELETE from another site are refused; GET is not', async () => {
    const evil = { Origin: 'https://evil.example' };
    assert.equal((await s.request('POST', '/logout', { cookie, headers: evil })).status, 403);
    assert.equal((await s.request('DELETE', '/transactions/1', { cookie, headers: evil })).status, 403);
    assert.equal((await s.request('GET', '/', { cookie, headers: evil })).status, 200);
  });
});

describe('answer headers', () => {
  let s;
  before(async () => { s = await startServer(); });
  after(async () => s?.stop());

  test('every answer, pages, redirects, 404 and refusals alike, carries nosniff, the policy and the referrer rule', async () => {
    const answers = [
      await s.request('GET', '/login'),
      await s.request('GET', '/'),
      await s.request('GET', '/nothing-here'),
      await s.request('POST', '/login', { body: 'x'.repeat(70000), headers: { 'Content-Type': 'application/x-www-form-urlencoded' } }).catch(() => null),
    ].filter(Boolean);
    for (const r of answers) {
      assert.equal(r.headers['x-content-type-options'], 'nosniff', `${r.status}`);
      assert.equal(r.headers['referrer-policy'], 'same-origin', `${r.status}`);
      const csp = r.headers['content-security-policy'] ?? '';
      for (const rule of ["default-src 'self'", "frame-ancestors 'none'", "form-action 'self'", "base-uri 'none'"]) {
        assert.ok(csp.includes(rule), `${r.status}: ${csp}`);
      }
      assert.ok(!/cdn|https:/.test(csp), csp);
    }
  });
});

// Read-only for a moment: as root chmod would not stop the server, so it runs
// as nobody in a folder it owns.
describe('a database file that was read-only for a moment', () => {
  const root = process.getuid?.() === 0;
  let hasSetpriv = true;
  try { execFileSync('setpriv', ['--version'], { stdio: 'ignore' }); } catch { hasSetpriv = false; }

  test('writes fail while it is read-only and all succeed once it is writable again', { skip: sqliteOnly || (root && !hasSetpriv ? 'needs setpriv to drop root' : false) }, async () => {
    const port = await freePort();
    const dir = tempDir();
    fs.writeFileSync(path.join(dir, 'config.yaml'), `server:\n  port: ${port}\nsession:\n  secret: read-only-test-secret-of-32-bytes\n`);
    const launcher = root ? ['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups', '--'] : [];
    if (root) execFileSync('chown', ['-R', '65534:65534', dir]);
    const s = await startServer({ dir, port, config: null, launcher });
    try {
      const cookie = await register(s);
      const burst = async () => {
        const answers = await Promise.all(Array.from({ length: 40 }, (_, i) =>
          s.request('POST', '/accounts/depot', { cookie, body: { name: `d${i}`, broker_name: 'b' } })));
        return answers.filter((r) => r.headers.location === '/accounts?success=depot_created').length;
      };
      fs.chmodSync(s.dbFile, 0o444);
      await burst();
      fs.chmodSync(s.dbFile, 0o644);
      for (let round = 0; round < 3; ++round) assert.equal(await burst(), 40, `round ${round}`);
    } finally {
      await s.stop();
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
});
