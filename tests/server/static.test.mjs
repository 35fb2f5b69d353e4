// Static files under /static from ./static.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startServer, rawRequest } from './harness.mjs';

// Larger than a socket takes at once: sent in several rounds from memory.
const big = Buffer.from(Array.from({ length: 200 * 1024 }, (_, i) => (i * 7919) % 251));

let s;
before(async () => {
  s = await startServer({
    files: {
      'static/js/app.js': 'console.log("hi");\n',
      'static/css/app.0123abcd.css': 'body{margin:0}\n',
      'static/data.bin': Buffer.from('0123456789'),
      'static/docs/index.html': '<!doctype html><p>docs</p>',
      'static/empty/.keep': '',
      'static/noext': '%PDF-1.4 tiny',
      'static/vendor/big.0123abcd.js': big,
      'secret.txt': 'outside',
    },
  });
  fs.symlinkSync(path.join(s.dir, 'secret.txt'), path.join(s.dir, 'static', 'link.txt'));
});
after(async () => s.stop());

describe('files', () => {
  test('200 with bytes, content type and Last-Modified', async () => {
    const r = await s.request('GET', '/static/js/app.js');
    assert.equal(r.status, 200);
    assert.equal(r.body, 'console.log("hi");\n');
    assert.match(r.headers['content-type'], /^text\/javascript/);
    assert.ok(r.headers['last-modified']);
  });

  test('HEAD gives the headers without the body', async () => {
    const reply = await rawRequest(s.port, 'HEAD /static/js/app.js HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n');
    assert.match(reply, /^HTTP\/1\.1 200/);
    assert.match(reply, /Content-Length: 19\r\n/i);
    assert.ok(reply.endsWith('\r\n\r\n'), JSON.stringify(reply));
  });

  test('If-Modified-Since answers 304', async () => {
    const first = await s.request('GET', '/static/js/app.js');
    const r = await s.request('GET', '/static/js/app.js', { headers: { 'If-Modified-Since': first.headers['last-modified'] } });
    assert.equal(r.status, 304);
    assert.equal(r.body, '');
  });

  test('an entity tag answers If-None-Match with 304; a hashed name is kept a year', async () => {
    const first = await s.request('GET', '/static/js/app.js');
    assert.equal(first.headers['cache-control'], 'no-cache');
    const r = await s.request('GET', '/static/js/app.js', { headers: { 'If-None-Match': first.headers.etag } });
    assert.equal(r.status, 304);
    assert.equal(r.headers.etag, first.headers.etag);
    const hashed = await s.request('GET', '/static/css/app.0123abcd.css');
    assert.equal(hashed.status, 200);
    assert.match(hashed.headers['content-type'], /^text\/css/);
    assert.equal(hashed.headers['cache-control'], 'public, max-age=31536000, immutable');
  });

  test('Range answers 206 with the bytes', async () => {
    const r = await s.request('GET', '/static/data.bin', { headers: { Range: 'bytes=2-4' } });
    assert.equal(r.status, 206);
    assert.equal(r.body, '234');
    assert.equal(r.headers['content-range'], 'bytes 2-4/10');
  });

  test('a kept file answers the same bytes and headers every time, to many clients at once', async () => {
    const first = await s.request('GET', '/static/vendor/big.0123abcd.js');
    assert.equal(first.status, 200);
    assert.ok(first.raw.equals(big));
    const again = await Promise.all(Array.from({ length: 20 }, () => s.request('GET', '/static/vendor/big.0123abcd.js')));
    for (const r of again) {
      assert.equal(r.status, 200);
      assert.ok(r.raw.equals(big));
      for (const name of ['content-type', 'etag', 'last-modified', 'cache-control', 'content-length', 'x-content-type-options']) {
        assert.equal(r.headers[name], first.headers[name], name);
      }
    }
  });

  test('a content type sniffed where the extension says nothing', async () => {
    const r = await s.request('GET', '/static/noext');
    assert.equal(r.status, 200);
    assert.equal(r.headers['content-type'], 'application/pdf');
  });
});

describe('directories and missing files', () => {
  const cases = [
    ['/static/js/missing.js', 404, undefined],
    ['/static/', 404, undefined],
    ['/static/empty/', 404, undefined],
    ['/static/docs', 301, 'docs/'],
    ['/static/docs/index.html', 301, './'],
  ];
  for (const [p, status, location] of cases) {
    test(`GET ${p}`, async () => {
      const r = await s.request('GET', p);
      assert.equal(r.status, status);
      if (location) assert.ok(r.headers.location.endsWith(location), r.headers.location);
      if (p.endsWith('missing.js')) assert.equal(r.body, '');
    });
  }
  test('a directory with index.html answers that file', async () => {
    const r = await s.request('GET', '/static/docs/');
    assert.equal(r.status, 200);
    assert.equal(r.body, '<!doctype html><p>docs</p>');
  });
});

describe('nothing outside ./static', () => {
  const attempts = [
    '/static/../secret.txt', '/static/%2e%2e/secret.txt', '/static/..%2fsecret.txt',
    '/static/js/../../secret.txt', '/static/..%5csecret.txt', '/static/%00secret.txt',
    '/static/link.txt',
  ];
  for (const p of attempts) {
    test(p, async () => {
      const reply = await rawRequest(s.port, `GET ${p} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n`);
      assert.doesNotMatch(reply, /outside/);
    });
  }
});
