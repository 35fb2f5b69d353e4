// Starts the real talerwerk binary in a temporary directory on a free port and
// talks to it over a socket.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const binary = process.env.TALERWERK_BIN ?? path.join(repoRoot, 'build/talerwerk');

// TALERWERK_TEST_DATABASE_URL (a libpq connection string without dbname, as
// scripts/pg_cluster.sh prints it) runs every server on PostgreSQL: each
// server directory gets a database of its own, made at its first start and
// dropped when the server stops for good. db() and rows() then ask it.
const postgresBase = process.env.TALERWERK_TEST_DATABASE_URL ?? '';
export const onPostgres = postgresBase !== '';
// The skip reason of a test that only makes sense on the SQLite file.
export const sqliteOnly = onPostgres && 'reads or damages the SQLite file itself';

function psql(database, sql, args = []) {
  return execFileSync('psql', ['-X', '-q', '-v', 'ON_ERROR_STOP=1', ...args, `${postgresBase} dbname=${database}`], {
    input: sql, encoding: 'utf8', maxBuffer: 512 * 1024 * 1024, env: baseEnv({}),
  });
}

// A value as sqlite3 prints it: a whole real with ".0" and 15 digits at
// most, a truth value as 1 or 0.
function sqliteValue(value, type) {
  if (value === '') return value;
  if (type === 'boolean') return value === 't' ? '1' : '0';
  if (type !== 'double precision' && type !== 'real') return value;
  const n = Number(value);
  if (Number.isInteger(n) && Math.abs(n) < 1e15) return `${n}.0`;
  return String(Number(n.toPrecision(15)));
}

// The tests' own SQL is SQLite's, read back as sqlite3 prints it: each test
// database learns the few SQLite functions and text forms it uses
// (sqlite_for_tests.sql), from a template made once per test process and
// encoding. UTF8 with a UTF-8 locale is what a database gets by default;
// SQL_ASCII keeps any bytes, as SQLite does.
const templates = new Map();
function postgresTemplate(encoding) {
  if (templates.has(encoding)) return templates.get(encoding);
  const name = `tw_template_${process.pid}_${encoding.toLowerCase()}`;
  const locale = encoding === 'UTF8' ? 'C.UTF-8' : 'C';
  psql('postgres', `DROP DATABASE IF EXISTS ${name}`);
  psql('postgres', `CREATE DATABASE ${name} ENCODING '${encoding}' LC_COLLATE '${locale}' LC_CTYPE '${locale}' TEMPLATE template0`);
  psql(name, fs.readFileSync(path.join(repoRoot, 'tests/server/sqlite_for_tests.sql'), 'utf8'));
  templates.set(encoding, name);
  return name;
}

// The database of a server directory: named in a file there, so a restart
// in the same directory finds its data.
function postgresDatabase(dir, encoding = 'UTF8') {
  const marker = path.join(dir, '.postgres-database');
  if (fs.existsSync(marker)) return fs.readFileSync(marker, 'utf8');
  const name = createPostgresDatabase(encoding);
  fs.writeFileSync(marker, name);
  return name;
}

function createPostgresDatabase(encoding = 'UTF8') {
  const name = `tw_${process.pid}_${Math.random().toString(36).slice(2, 10)}`;
  psql('postgres', `CREATE DATABASE ${name} TEMPLATE ${postgresTemplate(encoding)}`);
  return name;
}

// A new empty database on the test cluster, for what is not a server's own
// (a copy's target): url (its connection string), db(), rows(), drop().
export function scratchPostgres() {
  const name = createPostgresDatabase();
  return {
    url: `${postgresBase} dbname=${name}`,
    db: (sql) => postgresText(name, sql),
    rows: (sql) => postgresRows(name, sql),
    drop: () => psql('postgres', `DROP DATABASE IF EXISTS ${name} WITH (FORCE)`),
  };
}

function postgresEnv(dir) {
  return { 'DATABASE.TYPE': 'postgres', 'DATABASE.URL': `${postgresBase} dbname=${postgresDatabase(dir)}` };
}

// The environment that starts another server process on the database of
// `server` (its SQLite file, or its PostgreSQL database).
export function sameDatabaseEnv(server) {
  return onPostgres ? postgresEnv(server.dir) : { 'DATABASE.PATH': server.dbFile };
}

// psql's rows in sqlite3's list form: one line per row, columns split by
// "|", each value as sqlite3 prints it (by the column types \gdesc reports).
function postgresText(database, sql) {
  // Names in backquotes, as SQLite also takes them.
  sql = sql.replace(/`(\w+)`/g, '"$1"');
  const query = sql.trim().replace(/;$/, '');
  if (!/^(SELECT|WITH)\b/i.test(query) || query.includes(';')) return psql(database, sql, ['-A', '-t', '-F', '|']);
  const types = psql(database, `${query} \\gdesc`, ['-A', '-t', '-F', '\x1f']).split('\n').filter((l) => l !== '').map((l) => l.split('\x1f').pop());
  const rows = psql(database, `${query};`, ['-A', '-t', '-F', '\x1f']);
  return rows.split('\n').map((line, i, all) => (i === all.length - 1 && line === '' ? line : line.split('\x1f').map((v, c) => sqliteValue(v, types[c])).join('|'))).join('\n');
}

function postgresRows(database, sql) {
  const query = sql.trim().replace(/;$/, '');
  const rows = JSON.parse(psql(database, `SELECT coalesce(json_agg(q), '[]'::json) FROM (${query}) q`, ['-A', '-t']));
  // Truth values as SQLite keeps them.
  for (const row of rows) for (const [k, v] of Object.entries(row)) if (typeof v === 'boolean') row[k] = v ? 1 : 0;
  return rows;
}

export async function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on('error', reject);
    srv.listen(0, () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

export function tempDir(prefix = 'talerwerk-') {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// Writes `files` ({relative path: content}) below dir.
export function writeFiles(dir, files = {}) {
  for (const [name, content] of Object.entries(files)) {
    const full = path.join(dir, name);
    fs.mkdirSync(path.dirname(full), { recursive: true });
    fs.writeFileSync(full, content);
  }
}

function baseEnv(extra) {
  const env = { ...process.env, TZ: process.env.TZ ?? 'Europe/Berlin' };
  for (const k of Object.keys(env)) if (/^(SERVER|DATABASE|SESSION|RECURRENCE|REGISTRATION)\./i.test(k)) delete env[k];
  return { ...env, ...extra };
}

// Runs the binary until it exits (for start-up failures); resolves with
// { code, stdout, stderr }.
export function runToExit({ dir = tempDir(), env = {}, timeoutMs = 10000 } = {}) {
  return new Promise((resolve, reject) => {
    const proc = spawn(binary, [], { cwd: dir, env: baseEnv(env) });
    let stdout = '';
    let stderr = '';
    proc.stdout.on('data', (d) => (stdout += d));
    proc.stderr.on('data', (d) => (stderr += d));
    const timer = setTimeout(() => {
      proc.kill('SIGKILL');
      reject(new Error(`still running after ${timeoutMs} ms: ${stderr}`));
    }, timeoutMs);
    proc.on('exit', (code) => {
      clearTimeout(timer);
      resolve({ code, stdout, stderr });
    });
  });
}

// Runs one of the binary's commands (`copy-database …`) in dir until it
// exits; resolves with { code, stdout, stderr }.
export function runCommand(args, { dir, env = {}, input = '' } = {}) {
  return new Promise((resolve, reject) => {
    const proc = spawn(binary, args, { cwd: dir, env: baseEnv(env) });
    let stdout = '';
    let stderr = '';
    proc.stdout.on('data', (d) => (stdout += d));
    proc.stderr.on('data', (d) => (stderr += d));
    proc.on('error', reject);
    proc.on('exit', (code) => resolve({ code, stdout, stderr }));
    proc.stdin.end(input);
  });
}

export async function waitForPort(port, proc, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (proc.exitCode !== null) throw new Error(`server exited with ${proc.exitCode}`);
    const ok = await new Promise((resolve) => {
      const s = net.connect(port, '127.0.0.1', () => {
        s.destroy();
        resolve(true);
      });
      s.on('error', () => resolve(false));
    });
    if (ok) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`port ${port} not open after ${timeoutMs} ms`);
}

// Starts a server. Options: config (YAML text for ./config.yaml; by default a
// port and a session secret), env, files, staticDir (true: link the
// repository's static/), dir (run in this directory and keep it, with its
// database, after stop(): for restarts on the same file). Resolves with a
// handle: port, dir, dbFile, proc, stdout(), stderr(), logLines(), request(),
// db(), rows(), kill() (SIGKILL, the directory stays), stop(). launcher: a command
// that runs the binary (["prlimit", "--nofile=200:200", "--"]); it must exec it,
// so that proc.pid stays the server's. postgresEncoding: on PostgreSQL, the
// new database's encoding (UTF8 unless told).
export async function startServer({ config, env = {}, files = {}, staticDir = false, port, dir: keptDir, launcher = [], startTimeoutMs, postgresEncoding } = {}) {
  const dir = keptDir ?? tempDir();
  if (keptDir) fs.mkdirSync(keptDir, { recursive: true });
  port ??= await freePort();
  if (config === undefined) {
    config = `server:\n  port: ${port}\nsession:\n  secret: test-secret-of-32-bytes-or-more-${port}\n`;
  }
  if (config !== null) writeFiles(dir, { 'config.yaml': config });
  writeFiles(dir, files);
  if (staticDir && !fs.existsSync(path.join(dir, 'static'))) fs.symlinkSync(path.join(repoRoot, 'static'), path.join(dir, 'static'));
  const database = onPostgres ? postgresDatabase(dir, postgresEncoding) : null;
  if (onPostgres) env = { ...postgresEnv(dir), ...env };
  const proc = launcher.length > 0 ? spawn(launcher[0], [...launcher.slice(1), binary], { cwd: dir, env: baseEnv(env) }) : spawn(binary, [], { cwd: dir, env: baseEnv(env) });
  const exited = new Promise((r) => proc.once('exit', r));
  let out = '';
  let err = '';
  proc.stdout.on('data', (d) => (out += d));
  proc.stderr.on('data', (d) => (err += d));
  try {
    await waitForPort(port, proc, startTimeoutMs);
  } catch (e) {
    proc.kill('SIGKILL');
    throw new Error(`${e.message}\nstderr: ${err}`);
  }
  const ended = async (signal) => {
    if (proc.exitCode === null && proc.signalCode === null) proc.kill(signal);
    await exited;
  };
  const server = {
    port,
    dir,
    dbFile: path.join(dir, 'data.db'),
    // The settings that name the server's database, for another process on it.
    databaseEnv: onPostgres ? postgresEnv(dir) : {},
    proc,
    stdout: () => out,
    stderr: () => err,
    request: (method, target, opts) => request(port, method, target, opts),
    db: (sql) => (onPostgres ? postgresText(database, sql) : sqlite(path.join(dir, 'data.db'), sql)),
    rows: (sql) => (onPostgres ? postgresRows(database, sql) : sqliteRows(path.join(dir, 'data.db'), sql)),
    kill: () => ended('SIGKILL'),
    // The lines of both streams that contain `needle`, once at least `count`
    // have arrived: the log is written by its own thread, later than the
    // answer, and a loaded (or sanitized) run can take a while.
    async logLines(needle, count = 1, timeoutMs = 10000) {
      const deadline = Date.now() + timeoutMs;
      const found = () => (out + err).split('\n').filter((l) => l.includes(needle));
      while (found().length < count && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
      await new Promise((r) => setTimeout(r, 50));
      return found();
    },
    async stop() {
      await ended('SIGTERM');
      if (!keptDir && onPostgres) psql('postgres', `DROP DATABASE IF EXISTS ${database} WITH (FORCE)`);
      if (!keptDir) fs.rmSync(dir, { recursive: true, force: true });
    },
  };
  return server;
}

// One HTTP request; never follows redirects. `agent` (an http.Agent with
// keepAlive) reuses connections; by default each request has its own.
// Resolves with { status, headers, body, raw, setCookies }.
export function request(port, method, target, { headers = {}, body, cookie, agent = false, localAddress } = {}) {
  return new Promise((resolve, reject) => {
    const h = { ...headers };
    if (cookie) h.Cookie = cookie;
    if (body !== undefined && typeof body === 'object' && !(body instanceof Buffer)) {
      body = new URLSearchParams(body).toString();
      h['Content-Type'] ??= 'application/x-www-form-urlencoded';
    }
    const req = http.request({ host: '127.0.0.1', port, method, path: target, headers: h, agent, localAddress }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () =>
        resolve({
          status: res.statusCode,
          headers: res.headers,
          body: Buffer.concat(chunks).toString('utf8'),
          raw: Buffer.concat(chunks),
          setCookies: res.headers['set-cookie'] ?? [],
        }),
      );
    });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

// Sends raw bytes and collects everything until the server closes or
// `waitMs` passes.
export function rawRequest(port, bytes, { waitMs = 2000 } = {}) {
  return new Promise((resolve) => {
    const s = net.connect(port, '127.0.0.1');
    const chunks = [];
    const done = () => {
      s.destroy();
      resolve(Buffer.concat(chunks).toString('latin1'));
    };
    const timer = setTimeout(done, waitMs);
    s.on('data', (c) => chunks.push(c));
    s.on('close', () => {
      clearTimeout(timer);
      resolve(Buffer.concat(chunks).toString('latin1'));
    });
    s.on('error', () => {});
    s.write(bytes);
  });
}

// In the server's zone: the triggers that keep the list's day sums read it.
export function sqlite(file, sql) {
  return execFileSync('sqlite3', ['-batch', file, sql], { encoding: 'utf8', env: baseEnv({}) });
}

// The rows of one query as objects keyed by column name (for large results).
export function sqliteRows(file, sql) {
  const text = execFileSync('sqlite3', ['-batch', '-json', file, sql], { encoding: 'utf8', maxBuffer: 512 * 1024 * 1024, env: baseEnv({}) });
  return text.trim() === '' ? [] : JSON.parse(text);
}

// The "name=value" pair of a Set-Cookie header, ready for a Cookie header.
export function cookiePair(setCookie) {
  return setCookie.split(';')[0];
}

// Registers a user through POST /register; resolves with the cookie pair.
export async function register(server, { name = 'Test', email = `u${Math.random()}@example.com`, password = 'secret123' } = {}) {
  const res = await server.request('POST', '/register', {
    body: { name, email, password, password_confirm: password },
  });
  if (res.status !== 303 || res.headers.location !== '/') {
    throw new Error(`register failed: ${res.status} ${res.headers.location}`);
  }
  return cookiePair(res.setCookies[0]);
}

// The environment that runs the server on a fake wall clock (Debian's
// libfaketime): it starts at `at` ("2026-03-15 12:00:00", the server's local
// time) and ticks on from there. Timers keep the real monotonic clock.
export function fakeClock(at) {
  const lib = fs.readdirSync('/usr/lib', { withFileTypes: true })
    .filter((d) => d.isDirectory())
    .map((d) => path.join('/usr/lib', d.name, 'faketime/libfaketimeMT.so.1'))
    .find((p) => fs.existsSync(p));
  if (!lib) throw new Error('libfaketime is missing: apt-get install faketime');
  // Under AddressSanitizer the preloaded library comes before its runtime,
  // which it refuses unless told that this order is meant.
  const asan = [process.env.ASAN_OPTIONS, 'verify_asan_link_order=0'].filter(Boolean).join(':');
  return { LD_PRELOAD: lib, FAKETIME: `@${at}`, DONT_FAKE_MONOTONIC: '1', ASAN_OPTIONS: asan };
}
