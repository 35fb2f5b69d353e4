// The router seen from outside: unknown paths and methods, trailing-slash
// redirects, and the access guard's two answers on every protected route.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, rawRequest } from './harness.mjs';

let s;
before(async () => (s = await startServer()));
after(async () => s.stop());

describe('not found', () => {
  const cases = [
    ['GET', '/reports/2026'], ['DELETE', '/profile'], ['GET', '/settings/delete-account'], ['GET', '/categories/1'],
    ['GET', '/transactions/5'], ['GET', '/logout'], ['HEAD', '/'], ['PUT', '/login'],
    ['GET', '/LOGIN'], ['POST', '/'], ['GET', '/api/dashboard-data/x'],
  ];
  for (const [method, path] of cases) {
    test(`${method} ${path}`, async () => {
      const r = await s.request(method, path);
      assert.equal(r.status, 404);
      assert.equal(r.headers['content-type'], 'text/plain');
      if (method !== 'HEAD') assert.equal(r.body, '404 page not found');
    });
  }
});

describe('trailing slash', () => {
  const cases = [
    ['GET', '/accounts/', 301, '/accounts'],
    ['GET', '/login/?error=invalid', 301, '/login?error=invalid'],
    ['POST', '/transactions/', 307, '/transactions'],
    ['POST', '/accounts/bank/', 307, '/accounts/bank'],
    ['DELETE', '/transactions/7/', 307, '/transactions/7'],
    ['GET', '/static', 301, '/static/'],
  ];
  for (const [method, path, status, location] of cases) {
    test(`${method} ${path}`, async () => {
      const r = await s.request(method, path);
      assert.equal(r.status, status);
      assert.equal(r.headers.location, location);
    });
  }
});

describe('the access guard', () => {
  const redirectForm = [
    ['GET', '/'], ['GET', '/accounts'], ['POST', '/accounts/bank'], ['POST', '/accounts/depot'],
    ['GET', '/transactions'], ['POST', '/transactions'], ['POST', '/transactions/recurring'],
    ['GET', '/categories'], ['POST', '/categories'], ['POST', '/categories/1/update'],
    ['POST', '/accounts/bank/1/update'], ['POST', '/accounts/depot/x/update'],
    ['POST', '/transactions/1/update'], ['POST', '/transactions/recurring/1/update'],
  ];
  const jsonForm = [
    ['GET', '/api/dashboard-data'], ['DELETE', '/transactions/1'], ['DELETE', '/transactions/abc'],
    ['DELETE', '/transactions/recurring'], ['POST', '/transactions/recurring/1/toggle'],
    ['POST', '/transactions/recurring/x/toggle'], ['DELETE', '/categories/1'],
    ['DELETE', '/accounts/bank/1'], ['DELETE', '/accounts/depot/x'], ['DELETE', '/transactions/recurring/1'],
  ];
  const cookies = [undefined, 'user-session=garbage', 'user-session='];
  for (const cookie of cookies) {
    for (const [method, path] of redirectForm) {
      test(`${method} ${path} with cookie ${cookie} → 303`, async () => {
        const r = await s.request(method, path, { cookie, body: { name: 'x', bank_name: 'y', account_type: 'z' } });
        assert.equal(r.status, 303);
        assert.equal(r.headers.location, '/login?error=required');
      });
    }
    for (const [method, path] of jsonForm) {
      test(`${method} ${path} with cookie ${cookie} → 401`, async () => {
        const r = await s.request(method, path, { cookie });
        assert.equal(r.status, 401);
        assert.equal(r.headers['content-type'], 'application/json; charset=utf-8');
        assert.equal(r.body, '{"error":"Nicht angemeldet"}');
      });
    }
  }
});

describe('request log', () => {
  test('one line per request on stdout with status, method and path', async () => {
    await s.request('GET', '/reports-logged?x=1');
    await s.logLines('/reports-logged');
    const lines = s.stdout().split('\n').filter((l) => l.includes('/reports-logged'));
    assert.equal(lines.length, 1);
    assert.match(lines[0], /404/);
    assert.match(lines[0], /GET/);
    assert.match(lines[0], /127\.0\.0\.1/);
  });
});

describe('limits', () => {
  test('a 100 KB header gets 431 and the server goes on', async () => {
    const reply = await rawRequest(s.port, `GET /login HTTP/1.1\r\nHost: x\r\nX-Big: ${'a'.repeat(100 * 1024)}\r\n\r\n`);
    assert.match(reply, /^HTTP\/1\.1 431/);
    assert.equal((await s.request('GET', '/nowhere')).status, 404);
  });

  test('a body over the limit gets 413 and the server goes on', async () => {
    const reply = await rawRequest(s.port, `POST /login HTTP/1.1\r\nHost: x\r\nContent-Length: ${50 * 1024 * 1024}\r\n\r\nabc`);
    assert.match(reply, /^HTTP\/1\.1 413/);
    assert.equal((await s.request('GET', '/nowhere')).status, 404);
  });
});

// Sign-in pages and unrouted paths are answered on the network thread, the
// others by a worker: pipelined on one connection, the answers must still
// come in request order, each whole and with the security headers.
describe('pipelined requests on one connection', () => {
  test('answers in order, whichever thread runs the handler', async () => {
    const paths = ['/healthz', '/login', '/', '/nope', '/register?error=x', '/api/dashboard-data', '/login/'];
    const bytes = paths.map((p, i) =>
      `GET ${p} HTTP/1.1\r\nHost: x\r\n${i === paths.length - 1 ? 'Connection: close\r\n' : ''}\r\n`).join('');
    const reply = await rawRequest(s.port, bytes, { waitMs: 5000 });
    const statuses = [...reply.matchAll(/HTTP\/1\.1 (\d{3}) /g)].map((m) => Number(m[1]));
    assert.deepEqual(statuses, [200, 200, 303, 404, 200, 401, 301]);
    assert.equal([...reply.matchAll(/^X-Content-Type-Options: nosniff\r$/gm)].length, paths.length);
    assert.match(reply, /<form[^>]*action="\/login"/);
    assert.match(reply, /Connection: close\r\n/);
  });
});
