// Crashes: the server is killed with SIGKILL at a random moment under write
// load, ten rounds on one database file. After each kill the file must pass
// PRAGMA integrity_check and hold every write that was acknowledged with its
// success redirect. Odd rounds check the file as the kill left it (the sqlite3
// tool reads the -wal file the kill left itself); even rounds let the
// restarted server open it first and check afterwards. Then rounds of SIGTERM
// under the same load: the server must answer what it took on, exit cleanly,
// and leave the whole database in the main file.
//
// CRASH_ROUNDS (default 10), STOP_ROUNDS (default 3) and CRASH_CLIENTS
// (default 8) change the run.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import { startServer, tempDir, freePort, cookiePair, sqlite, sqliteRows } from '../server/harness.mjs';

const ROUNDS = Number(process.env.CRASH_ROUNDS ?? 10);
const STOP_ROUNDS = Number(process.env.STOP_ROUNDS ?? 3);
const CLIENTS = Number(process.env.CRASH_CLIENTS ?? 8);

const dir = tempDir('talerwerk-crash-');
const dbFile = `${dir}/data.db`;
let current; // the server of the running round
after(async () => {
  await current?.kill();
  fs.rmSync(dir, { recursive: true, force: true });
});

// Everything acknowledged so far, over all rounds.
const acked = { users: new Set(), transactions: new Set(), banks: new Set() };

async function start() {
  const port = await freePort();
  // A fixed secret, so the key is the same in every round.
  current = await startServer({ dir, port, config: `server:\n  port: ${port}\nsession:\n  secret: crash-test\n` });
  return current;
}

// One writer: registers, then alternates transactions and bank accounts until
// the server goes away. Answers how many writes it had acknowledged.
async function writer(s, round, index, killed) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const send = (target, body, cookie) => s.request('POST', target, { body, cookie, agent });
  let count = 0;
  try {
    const email = `crash-${round}-${index}@example.com`;
    const reg = await send('/register', { name: 'Crash', email, password: 'crash-pass', password_confirm: 'crash-pass' });
    if (reg.status !== 303 || reg.headers.location !== '/') throw new Error(`register: ${reg.status} ${reg.headers.location}`);
    acked.users.add(email);
    const cookie = cookiePair(reg.setCookies[0]);
    for (let n = 0; !killed(); n++) {
      const label = `crash-${round}-${index}-${n}`;
      if (n % 2 === 0) {
        const r = await send('/transactions', { description: label, amount: '1.25', type: 'expense', date: '2025-06-01' }, cookie);
        if (r.status === 303 && r.headers.location === '/transactions?success=transaction_created') acked.transactions.add(label);
        else throw new Error(`transaction: ${r.status} ${r.headers.location}`);
      } else {
        const r = await send('/accounts/bank', { name: label, bank_name: 'Bank', account_type: 'checking' }, cookie);
        if (r.status === 303 && r.headers.location === '/accounts?success=bank_created') acked.banks.add(label);
        else throw new Error(`bank account: ${r.status} ${r.headers.location}`);
      }
      count++;
    }
  } catch (e) {
    // Refused or reset connections are what a kill looks like; anything
    // before the kill is a fault.
    if (!killed()) throw e;
  } finally {
    agent.destroy();
  }
  return count;
}

function assertIntact(round) {
  assert.equal(sqlite(dbFile, 'PRAGMA integrity_check').trim(), 'ok', `integrity after round ${round}`);
  const present = (sql, column) => new Set(sqliteRows(dbFile, sql).map((r) => r[column]));
  const stored = {
    users: present('SELECT email FROM users', 'email'),
    transactions: present('SELECT description FROM transactions', 'description'),
    banks: present('SELECT name FROM bank_accounts', 'name'),
  };
  for (const table of Object.keys(acked)) {
    const lost = [...acked[table]].filter((key) => !stored[table].has(key));
    assert.deepEqual(lost, [], `acknowledged ${table} lost in round ${round}`);
  }
}

test(`${ROUNDS} rounds of SIGKILL under write load lose no acknowledged write`, async () => {
  let s = await start();
  for (let round = 1; round <= ROUNDS; round++) {
    let dead = false;
    const killAfter = 100 + Math.floor(Math.random() * 1400);
    const killing = new Promise((resolve) => setTimeout(resolve, killAfter)).then(() => {
      dead = true;
      return s.kill();
    });
    const writes = await Promise.all(Array.from({ length: CLIENTS }, (_, i) => writer(s, round, i, () => dead)));
    await killing;
    const journal = fs.existsSync(`${dbFile}-wal`) ? `, -wal file of ${fs.statSync(`${dbFile}-wal`).size} bytes left` : '';
    console.log(`round ${round}: killed after ${killAfter} ms, ${writes.reduce((a, b) => a + b, 0)} writes acknowledged${journal}`);

    if (round % 2 === 1) {
      assertIntact(round);
      if (round < ROUNDS) s = await start();
    } else {
      // The restarted server finds the -wal file and takes its commits.
      s = await start();
      assertIntact(round);
    }
  }
  await s.stop();
  assert.ok(acked.transactions.size + acked.banks.size > 0, 'some writes were acknowledged');
});

test(`${STOP_ROUNDS} rounds of SIGTERM under write load: clean exit, nothing acknowledged lost`, async () => {
  for (let round = 1; round <= STOP_ROUNDS; round++) {
    const s = await start();
    let stopping = false;
    const stopAfter = 200 + Math.floor(Math.random() * 1000);
    let stoppedIn = 0;
    const stopped = new Promise((resolve) => setTimeout(resolve, stopAfter)).then(async () => {
      stopping = true;
      const t0 = performance.now();
      await s.stop(); // SIGTERM, then waits for the exit
      stoppedIn = performance.now() - t0;
    });
    const writes = await Promise.all(Array.from({ length: CLIENTS }, (_, i) => writer(s, `stop${round}`, i, () => stopping)));
    await stopped;
    console.log(`stop round ${round}: SIGTERM after ${stopAfter} ms, exit after ${stoppedIn.toFixed(0)} ms, ${writes.reduce((a, b) => a + b, 0)} writes acknowledged`);
    assert.equal(s.proc.exitCode, 0, `exit status in stop round ${round}: ${s.stderr()}`);
    assert.match(s.stderr(), /Server beendet/);
    // The final checkpoint emptied the -wal file (or the last close removed it).
    const wal = `${dbFile}-wal`;
    assert.ok(!fs.existsSync(wal) || fs.statSync(wal).size === 0, `-wal file left after stop round ${round}`);
    assertIntact(`stop${round}`);
  }
});
