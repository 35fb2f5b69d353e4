// The Debian package and the source install: the package is made with CPack
// from the build tree of TALERWERK_BIN, unpacked with dpkg -x into a temporary
// root and started from there; the systemd unit of an install passes
// systemd-analyze verify; the nginx example passes nginx -t.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { binary, freePort, repoRoot, request, tempDir, waitForPort } from '../server/harness.mjs';

const buildDir = path.dirname(binary);
const work = tempDir('talerwerk-package-');
let deb;

before(() => {
  execFileSync('cpack', ['-G', 'DEB', '-B', path.join(work, 'out'), '--config', path.join(buildDir, 'CPackConfig.cmake')], {
    stdio: 'pipe',
  });
  deb = fs.readdirSync(path.join(work, 'out')).find((f) => f.endsWith('.deb'));
  assert.ok(deb, 'no .deb made');
  deb = path.join(work, 'out', deb);
});
after(() => fs.rmSync(work, { recursive: true, force: true }));

test('the package declares its runtime dependencies and holds all it needs', () => {
  const depends = execFileSync('dpkg-deb', ['-f', deb, 'Depends'], { encoding: 'utf8' });
  for (const lib of ['libsqlite3-0', 'libssl3', 'libcrypt1', 'libyaml-cpp', 'libfmt', 'sqlite3', 'media-types']) {
    assert.match(depends, new RegExp(lib.replace(/[.+]/g, '\\$&')), `Depends lacks ${lib}`);
  }
  const files = execFileSync('dpkg-deb', ['-c', deb], { encoding: 'utf8' });
  for (const f of [
    './usr/bin/talerwerk',
    './usr/bin/talerwerk-backup',
    './usr/lib/talerwerk/talerwerk-start',
    './usr/lib/systemd/system/talerwerk.service',
    './usr/share/talerwerk/static/js/dashboard-charts.js',
    './usr/share/doc/talerwerk/nginx-talerwerk.conf',
  ]) {
    assert.ok(files.includes(f), `package lacks ${f}`);
  }
});

test('the server starts from the unpacked package and lays out its state directory', async () => {
  const root = path.join(work, 'root');
  execFileSync('dpkg', ['-x', deb, root]);
  const state = path.join(work, 'state');
  const port = await freePort();
  const env = { ...process.env, TALERWERK_STATE: state, 'SERVER.PORT': String(port) };
  const proc = spawn(path.join(root, 'usr/lib/talerwerk/talerwerk-start'), [], { env, stdio: 'pipe' });
  let stderr = '';
  proc.stderr.on('data', (d) => (stderr += d));
  try {
    await waitForPort(port, proc);
    const login = await request(port, 'GET', '/login');
    assert.equal(login.status, 200);
    assert.match(login.body, /<form/);
    const script = await request(port, 'GET', '/static/js/dashboard-charts.js');
    assert.equal(script.status, 200);
    const health = await request(port, 'GET', '/healthz');
    assert.equal(health.status, 200);
    assert.equal(health.body, 'ok');

    // A configuration with a generated 32-byte secret, readable by the service only.
    const config = fs.readFileSync(path.join(state, 'config.yaml'), 'utf8');
    assert.match(config, /^session:\n  secret: "[0-9a-f]{64}"\n$/);
    assert.equal(fs.statSync(path.join(state, 'config.yaml')).mode & 0o777, 0o600);
    assert.equal(fs.realpathSync(path.join(state, 'static')), fs.realpathSync(path.join(root, 'usr/share/talerwerk/static')));
    assert.ok(fs.existsSync(path.join(state, 'data.db')));
    assert.doesNotMatch(stderr, /Sitzungen|session/i, 'the generated secret must be used');
  } finally {
    proc.kill('SIGTERM');
    await new Promise((r) => (proc.exitCode !== null || proc.signalCode !== null ? r() : proc.once('exit', r)));
  }

  // A second start keeps the secret.
  const first = fs.readFileSync(path.join(state, 'config.yaml'), 'utf8');
  const again = spawn(path.join(root, 'usr/lib/talerwerk/talerwerk-start'), [], { env, stdio: 'ignore' });
  try {
    await waitForPort(port, again);
    assert.equal(fs.readFileSync(path.join(state, 'config.yaml'), 'utf8'), first);
  } finally {
    again.kill('SIGTERM');
    await new Promise((r) => (again.exitCode !== null || again.signalCode !== null ? r() : again.once('exit', r)));
  }
});

test('the systemd unit of an install passes systemd-analyze verify', () => {
  const prefix = path.join(work, 'prefix');
  execFileSync('cmake', ['--install', buildDir, '--prefix', prefix], { stdio: 'pipe' });
  const unit = path.join(prefix, 'lib/systemd/system/talerwerk.service');
  const text = fs.readFileSync(unit, 'utf8');
  assert.ok(text.includes(`ExecStart=${prefix}/lib/talerwerk/talerwerk-start`));
  for (const key of ['DynamicUser=yes', 'StateDirectory=talerwerk', 'ProtectSystem=strict', 'ProtectHome=yes', 'NoNewPrivileges=yes', 'PrivateTmp=yes', 'RestrictAddressFamilies=', 'Restart=on-failure']) {
    assert.ok(text.includes(key), `unit lacks ${key}`);
  }
  const verify = spawnSync('systemd-analyze', ['verify', unit], { encoding: 'utf8' });
  assert.equal(verify.status, 0, verify.stderr);
  // verify only warns about unknown keys and bad values: any output is a fault.
  assert.equal((verify.stdout + verify.stderr).trim(), '');
});

test('the nginx example passes nginx -t', () => {
  const dir = path.join(work, 'nginx');
  fs.mkdirSync(dir);
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=finanzen.example.org', '-keyout', path.join(dir, 'key.pem'), '-out', path.join(dir, 'cert.pem')], { stdio: 'pipe' });
  const site = fs
    .readFileSync(path.join(repoRoot, 'packaging/nginx-talerwerk.conf'), 'utf8')
    .replace('/etc/ssl/certs/finanzen.example.org.pem', path.join(dir, 'cert.pem'))
    .replace('/etc/ssl/private/finanzen.example.org.key', path.join(dir, 'key.pem'));
  assert.match(site, /client_max_body_size 8m;/);
  fs.writeFileSync(path.join(dir, 'site.conf'), site);
  fs.writeFileSync(
    path.join(dir, 'nginx.conf'),
    `pid ${dir}/nginx.pid;\nerror_log ${dir}/error.log;\nevents {}\nhttp {\n  access_log off;\n  include ${dir}/site.conf;\n}\n`,
  );
  const checked = spawnSync('nginx', ['-t', '-q', '-e', path.join(dir, 'error.log'), '-p', dir, '-c', path.join(dir, 'nginx.conf')], { encoding: 'utf8' });
  assert.equal(checked.status, 0, checked.stderr);
});
