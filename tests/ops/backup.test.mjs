// The backup script copies a database that the server keeps writing to:
// every write acknowledged before the copy began is in the copy, and the copy
// passes its integrity check.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { promisify } from 'node:util';
import { startServer, register, repoRoot, sqlite, tempDir } from '../server/harness.mjs';

const run = promisify(execFile);
const script = path.join(repoRoot, 'scripts/backup.sh');

test('a backup taken under write load holds every acknowledged row', async () => {
  const s = await startServer();
  const out = tempDir('talerwerk-backup-');
  try {
    const cookie = await register(s);
    const acked = [];
    let stop = false;
    const writer = async (w) => {
      const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
      for (let i = 0; !stop; i++) {
        const description = `w${w}-${i}`;
        const res = await s.request('POST', '/transactions', {
          cookie,
          agent,
          body: { description, amount: '1.5', type: 'expense', date: '2026-01-02' },
        });
        if (res.headers.location === '/transactions?success=transaction_created') acked.push(description);
      }
      agent.destroy();
    };
    const writers = [0, 1, 2, 3, 4, 5, 6, 7].map(writer);
    await new Promise((r) => setTimeout(r, 700));

    const before = new Set(acked);
    const copy = path.join(out, 'copy.db');
    const { stdout } = await run('bash', [script, s.dbFile, copy]);
    await new Promise((r) => setTimeout(r, 200));
    stop = true;
    await Promise.all(writers);

    assert.equal(stdout.trim(), copy);
    assert.ok(before.size > 20, `only ${before.size} writes before the backup`);
    assert.equal(sqlite(copy, 'PRAGMA integrity_check').trim(), 'ok');
    const saved = new Set(sqlite(copy, 'SELECT description FROM transactions').trim().split('\n'));
    const missing = [...before].filter((d) => !saved.has(d));
    assert.deepEqual(missing, []);
    // Writes went on during the copy: the live file has more than the copy
    // needed to hold, and nothing in the copy is unknown to the live file.
    const live = new Set(sqlite(s.dbFile, 'SELECT description FROM transactions').trim().split('\n'));
    assert.ok([...saved].every((d) => live.has(d)));
  } finally {
    await s.stop();
    fs.rmSync(out, { recursive: true, force: true });
  }
});

test('the backup script refuses what it cannot do safely', async () => {
  const dir = tempDir('talerwerk-backup-');
  try {
    const db = path.join(dir, 'data.db');
    sqlite(db, 'CREATE TABLE t(x); INSERT INTO t VALUES (1);');
    fs.writeFileSync(path.join(dir, 'taken.db'), 'x');
    for (const [args, message] of [
      [[path.join(dir, 'missing.db'), path.join(dir, 'a.db')], /no database/],
      [[db, path.join(dir, 'taken.db')], /exists already/],
      [[db, path.join(dir, "o'clock.db")], /quote/],
      [[db], /usage/],
    ]) {
      const failed = await run('bash', [script, ...args]).then(() => null, (e) => e);
      assert.ok(failed, `accepted ${args}`);
      assert.match(failed.stderr, message);
    }
    assert.equal(fs.readFileSync(path.join(dir, 'taken.db'), 'utf8'), 'x');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
