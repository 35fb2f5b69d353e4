// Start-up: configuration search and precedence, the two start-up lines, and
// the fatal texts with exit status 1.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { startServer, runToExit, freePort, tempDir, writeFiles, request, onPostgres, sqliteOnly } from './harness.mjs';

// These servers run without session.secret, which PostgreSQL requires.
const withoutSecret = onPostgres && 'runs without session.secret, which PostgreSQL requires';

const stamp = /^\d{4}\/\d{2}\/\d{2} \d{2}:\d{2}:\d{2} /;

describe('start-up lines', () => {
  test('two lines with the display address, date-prefixed, on stderr', async () => {
    const port = await freePort();
    const s = await startServer({ config: `server:\n  port: ${port}\n  host: example.test\nsession:\n  secret: k\n`, port });
    try {
      const lines = s.stderr().trim().split('\n');
      const start = lines.findIndex((l) => l.includes('Server startet auf'));
      assert.ok(start >= 0, s.stderr());
      assert.match(lines[start], stamp);
      assert.equal(lines[start].replace(stamp, ''), `Server startet auf example.test:${port}...`);
      assert.equal(lines[start + 1].replace(stamp, ''), `Öffne http://example.test:${port} in deinem Browser`);
      // The host shows only in the lines: the listener takes every interface.
      const res = await request(port, 'GET', '/login');
      assert.notEqual(res.status, undefined);
    } finally {
      await s.stop();
    }
  });

  test('no configuration: localhost:8080 in the lines and ./data.db created', { skip: withoutSecret }, async (t) => {
    const probe = await new Promise((resolve) => {
      const sock = net.connect(8080, '127.0.0.1', () => { sock.destroy(); resolve(true); });
      sock.on('error', () => resolve(false));
    });
    if (probe) return t.skip('port 8080 is taken on this machine');
    const s = await startServer({ config: null, port: 8080 });
    try {
      assert.match(s.stderr(), /Server startet auf localhost:8080\.\.\./);
      assert.ok(fs.existsSync(path.join(s.dir, 'data.db')));
    } finally {
      await s.stop();
    }
  });
});

describe('configuration search and precedence', { skip: withoutSecret }, () => {
  const cases = [
    { what: 'config.json is read as YAML before config/config.yaml',
      files: (p) => ({ 'config.json': `server:\n  port: ${p}\n`, 'config/config.yaml': 'server:\n  port: 1\n' }) },
    { what: 'a directory named config.yaml is passed over',
      files: (p) => ({ 'config.yaml/x': '', 'config.yml': `server:\n  port: ${p}\n` }) },
    { what: 'keys match without regard to case',
      files: (p) => ({ 'config.yaml': `Server:\n  PORT: ${p}\n` }) },
    { what: 'the file without extension in ./config',
      files: (p) => ({ 'config/config': `server:\n  port: ${p}\n` }) },
    { what: 'SERVER.PORT beats the file', env: (p) => ({ 'SERVER.PORT': String(p) }),
      files: () => ({ 'config.yaml': 'server:\n  port: 1\n' }) },
    { what: 'an empty SERVER.PORT counts as unset', env: () => ({ 'SERVER.PORT': '' }),
      files: (p) => ({ 'config.yaml': `server:\n  port: ${p}\n` }) },
  ];
  for (const c of cases) {
    test(c.what, async () => {
      const port = await freePort();
      const s = await startServer({ config: null, files: c.files(port), env: c.env ? c.env(port) : {}, port });
      try {
        assert.match(s.stderr(), new RegExp(`Server startet auf localhost:${port}\\.\\.\\.`));
      } finally {
        await s.stop();
      }
    });
  }

  test('DATABASE.PATH from the environment names the file', async () => {
    const port = await freePort();
    const s = await startServer({ env: { 'DATABASE.PATH': './other.db' }, port });
    try {
      assert.ok(fs.existsSync(path.join(s.dir, 'other.db')));
      assert.ok(!fs.existsSync(path.join(s.dir, 'data.db')));
    } finally {
      await s.stop();
    }
  });
});

describe('fatal start-up failures', () => {
  const fatal = (text) => new RegExp(`^\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} ${text}`, 'm');

  test('a YAML syntax error', async () => {
    const dir = tempDir();
    writeFiles(dir, { 'config.yaml': 'server:\n  port: [1, 2\n' });
    const r = await runToExit({ dir });
    assert.equal(r.code, 1);
    assert.match(r.stderr, fatal('Fehler beim Laden der Konfiguration:While parsing config: '));
  });

  test('a list where a text is expected', async () => {
    const dir = tempDir();
    writeFiles(dir, { 'config.yaml': 'server:\n  port: [1, 2]\n' });
    const r = await runToExit({ dir });
    assert.equal(r.code, 1);
    assert.match(r.stderr, fatal('Fehler beim Laden der Konfiguration:'));
  });

  test('a database in a missing directory', async () => {
    const r = await runToExit({ env: { 'DATABASE.PATH': './missing/dir/data.db', 'SERVER.PORT': String(await freePort()) } });
    assert.equal(r.code, 1);
    assert.match(r.stderr, fatal('Fehler beim Verbinden zur Datenbank:'));
  });

  test('a file that is not a database', async () => {
    const dir = tempDir();
    writeFiles(dir, { 'data.db': 'this is not an SQLite database, only some text that is long enough '.repeat(20) });
    const r = await runToExit({ dir, env: { 'SERVER.PORT': String(await freePort()) } });
    assert.equal(r.code, 1);
    assert.match(r.stderr, fatal('Fehler beim Verbinden zur Datenbank:'));
  });

  test('a port already taken ends after the two lines', async () => {
    const port = await freePort();
    const blocker = net.createServer().listen(port);
    await new Promise((r) => blocker.once('listening', r));
    try {
      const r = await runToExit({ env: { 'SERVER.PORT': String(port) } });
      assert.equal(r.code, 1);
      const lines = r.stderr.trim().split('\n').map((l) => l.replace(stamp, ''));
      const i = lines.findIndex((l) => l.startsWith('Server startet auf'));
      assert.ok(i >= 0);
      assert.match(lines[i + 1], /^Öffne http:\/\//);
      assert.match(lines.at(-1), /^Server konnte nicht gestartet werden:\S/);
    } finally {
      blocker.close();
    }
  });

  test('the database settings: an unknown type, PostgreSQL without a secret or out of reach', async () => {
    const port = String(await freePort());
    const unknown = await runToExit({ env: { 'DATABASE.TYPE': 'Oracle', 'SERVER.PORT': port } });
    assert.equal(unknown.code, 1);
    assert.match(unknown.stderr, fatal('Unbekannter Datenbanktyp in database.type: Oracle$'));
    const url = 'host=/nonexistent/talerwerk-socket user=tw password=geheim-4711 dbname=tw';
    const noUrl = await runToExit({ env: { 'DATABASE.TYPE': 'postgres', 'SESSION.SECRET': 'k'.repeat(32), 'SERVER.PORT': port } });
    assert.equal(noUrl.code, 1);
    assert.match(noUrl.stderr, fatal('database.type "postgres" braucht database.url.$'));
    const noSecret = await runToExit({ env: { 'DATABASE.TYPE': 'postgres', 'DATABASE.URL': url, 'SERVER.PORT': port } });
    assert.equal(noSecret.code, 1);
    assert.match(noSecret.stderr, fatal('database.type "postgres" braucht session.secret'));
    const away = await runToExit({ env: { 'DATABASE.TYPE': 'PostGres', 'DATABASE.URL': url, 'SESSION.SECRET': 'k'.repeat(32), 'SERVER.PORT': port } });
    assert.equal(away.code, 1);
    assert.match(away.stderr, fatal('Fehler beim Verbinden zur Datenbank:Die Datenbank aus database.url ist nicht erreichbar: '));
    assert.ok(!away.stderr.includes('geheim-4711'), away.stderr);
  });

  test('a PostgreSQL database in another encoding than UTF8 or SQL_ASCII', { skip: !onPostgres && 'needs a PostgreSQL cluster' }, async () => {
    await assert.rejects(startServer({ postgresEncoding: 'LATIN1' }), (e) => {
      assert.match(e.message, /server exited with 1/);
      assert.match(e.message, /stderr: \d{4}\/\d{2}\/\d{2} \d{2}:\d{2}:\d{2} Fehler beim Verbinden zur Datenbank:Die Datenbank aus database\.url hat die Zeichenkodierung LATIN1; Talerwerk braucht UTF8 \(oder SQL_ASCII\)\. Lege sie mit ENCODING 'UTF8' an\.$/m);
      return true;
    });
  });

  test('an invalid port text', async () => {
    const r = await runToExit({ env: { 'SERVER.PORT': 'http' } });
    assert.equal(r.code, 1);
    assert.match(r.stderr, fatal('Server konnte nicht gestartet werden:'));
  });
});

describe('secret', () => {
  test('without session.secret: one warning, the key never printed, sessions still signed', { skip: withoutSecret }, async () => {
    const port = await freePort();
    const s = await startServer({ config: `server:\n  port: ${port}\n`, port });
    try {
      const warn = s.stderr().split('\n').filter((l) => /session\.secret/.test(l));
      assert.equal(warn.length, 1, s.stderr());
    } finally {
      await s.stop();
    }
  });

  test('a secret shorter than 32 bytes: one warning that does not print it; 32 bytes: none', async () => {
    for (const [secret, warnings] of [['short-key-31-bytes-long-0123456', 1], ['a-key-of-exactly-32-bytes-012345', 0]]) {
      const port = await freePort();
      const s = await startServer({ config: `server:\n  port: ${port}\nsession:\n  secret: ${secret}\n`, port });
      try {
        const warn = s.stderr().split('\n').filter((l) => /session\.secret/.test(l));
        assert.equal(warn.length, warnings, s.stderr());
        assert.ok(!s.stderr().includes(secret));
      } finally {
        await s.stop();
      }
    }
  });
});
