// Load: 64 clients at once for a bounded time, each registering and then
// mixing logins, page views, the dashboard JSON, creates, deletes and toggles
// over keep-alive connections. Every acknowledged write is recorded; after the
// run no answer may be a 5xx or differ from the described one, and the rows in
// the database must be exactly the acknowledged writes.
//
// The test command runs it for LOAD_SECONDS (default 8). A longer run by hand,
// with the latency of each route (LOAD_VERBOSE):
//   LOAD_SECONDS=600 LOAD_CLIENTS=64 LOAD_VERBOSE=1 TALERWERK_BIN=build/talerwerk \
//     node --test tests/load/load.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { startServer, cookiePair } from '../server/harness.mjs';

const SECONDS = Number(process.env.LOAD_SECONDS ?? 8);
const CLIENTS = Number(process.env.LOAD_CLIENTS ?? 64);
const PASSWORD = 'load-secret';

let s;
const answers = new Map(); // status → count
const faults = []; // answers that differ from the described ones
const users = []; // every acknowledged registration with its acknowledged writes
let requests = 0;
const timings = new Map(); // "METHOD /path" → milliseconds of each answer
let db; // the rows after the run, by table
let serverNotes = []; // the server's own log lines about failures

// ---- one user's acknowledged writes ----------------------------------------

function newUser(client, n) {
  return {
    email: `load-${client}-${n}@example.com`,
    name: `Last ${client}/${n}`,
    banks: new Set(),
    depots: new Set(),
    transactions: new Map(), // description → id once a page showed it
    deleted: new Set(), // descriptions whose delete was acknowledged
    rules: new Map(), // description → { id, toggles }
    serial: 0,
  };
}

// ---- one client ------------------------------------------------------------

class Client {
  constructor(index) {
    this.index = index;
    // A loopback address of its own, so that the server's per-client sign-in
    // throttle sees 64 clients rather than one.
    this.agent = new http.Agent({ keepAlive: true, maxSockets: 1, localAddress: `127.0.0.${10 + index}` });
    this.wrongLogins = 0;
    this.own = []; // users this client registered; nobody else uses them
    this.user = null;
    this.cookie = null;
  }

  async call(method, target, body) {
    requests++;
    try {
      const t0 = performance.now();
      const r = await s.request(method, target, { cookie: this.cookie, body, agent: this.agent });
      const key = `${method} ${target.replace(/\d+/g, ':id')}`;
      if (!timings.has(key)) timings.set(key, []);
      timings.get(key).push(performance.now() - t0);
      answers.set(r.status, (answers.get(r.status) ?? 0) + 1);
      return r;
    } catch (e) {
      faults.push(`${method} ${target}: ${e.message}`);
      return { status: 0, headers: {}, body: '', setCookies: [] };
    }
  }

  expect(r, what, ok) {
    if (!ok) faults.push(`${what}: ${r.status} ${r.headers.location ?? ''} ${r.body.slice(0, 200)}`);
    return ok;
  }

  redirectTo(r, what, location) {
    return this.expect(r, what, r.status === 303 && r.headers.location === location);
  }

  async register() {
    const user = newUser(this.index, this.own.length);
    const r = await this.call('POST', '/register', { name: user.name, email: user.email, password: PASSWORD, password_confirm: PASSWORD });
    if (!this.redirectTo(r, `register ${user.email}`, '/') || r.setCookies.length === 0) return;
    users.push(user);
    this.own.push(user);
    this.user = user;
    this.cookie = cookiePair(r.setCookies[0]);
  }

  // A second registration with a taken address writes nothing.
  async registerTaken() {
    const r = await this.call('POST', '/register', { name: 'x', email: this.user.email, password: 'taken-pass', password_confirm: 'taken-pass' });
    this.redirectTo(r, 'register taken address', '/register?error=email_exists');
  }

  async login() {
    const user = this.own[Math.floor(Math.random() * this.own.length)];
    const cookie = this.cookie;
    this.cookie = null;
    const r = await this.call('POST', '/login', { email: user.email, password: PASSWORD });
    if (this.redirectTo(r, `login ${user.email}`, '/') && r.setCookies.length > 0) {
      this.user = user;
      this.cookie = cookiePair(r.setCookies[0]);
    } else {
      this.cookie = cookie;
    }
  }

  async wrongLogin() {
    // Ten failures in ten minutes throttle a client: stay below, so every
    // answer stays the described one.
    if (++this.wrongLogins >= 10) return;
    const r = await this.call('POST', '/login', { email: this.user.email, password: 'wrong' });
    this.redirectTo(r, 'login with a wrong password', '/login?error=invalid');
  }

  async page(path) {
    const r = await this.call('GET', path);
    this.expect(r, `GET ${path}`, r.status === 200 && r.headers['content-type']?.startsWith('text/html'));
    return r;
  }

  // The transactions page names the ids of the latest transactions and of
  // every rule next to their descriptions.
  async transactionsPage() {
    const r = await this.page('/transactions');
    if (r.status !== 200) return;
    const u = this.user;
    for (const m of r.body.matchAll(/>(L[\d/-]+t\d+)<\/td>[\s\S]*?data-transaction-id="(\d+)"/g)) {
      if (u.transactions.has(m[1])) u.transactions.set(m[1], Number(m[2]));
    }
    for (const m of r.body.matchAll(/>(L[\d/-]+r\d+)<\/div>[\s\S]*?data-rule-id="(\d+)"/g)) {
      const rule = u.rules.get(m[1]);
      if (rule) rule.id = Number(m[2]);
    }
  }

  async dashboardData() {
    const r = await this.call('GET', '/api/dashboard-data');
    let ok = r.status === 200 && r.headers['content-type'] === 'application/json; charset=utf-8';
    try {
      ok &&= typeof JSON.parse(r.body) === 'object';
    } catch {
      ok = false;
    }
    this.expect(r, 'GET /api/dashboard-data', ok);
  }

  label(kind) {
    return `L${this.index}/${this.own.indexOf(this.user)}-${kind}${++this.user.serial}`;
  }

  async createBank() {
    const name = this.label('b');
    const r = await this.call('POST', '/accounts/bank', { name, bank_name: 'Lastbank', account_type: 'checking', iban: 'DE89370400440532013000', balance: '12.5' });
    if (this.redirectTo(r, 'create bank account', '/accounts?success=bank_created')) this.user.banks.add(name);
  }

  async createDepot() {
    const name = this.label('d');
    const r = await this.call('POST', '/accounts/depot', { name, broker_name: 'Broker', total_value: '99' });
    if (this.redirectTo(r, 'create depot', '/accounts?success=depot_created')) this.user.depots.add(name);
  }

  async createTransaction() {
    const description = this.label('t');
    const day = new Date(Date.now() - Math.floor(Math.random() * 60) * 86400000).toISOString().slice(0, 10);
    // A random account id: the handler must keep only the user's own.
    const r = await this.call('POST', '/transactions', {
      description, amount: (Math.random() * 200 - 100).toFixed(2), type: Math.random() < 0.3 ? 'income' : 'expense',
      date: day, bank_account_id: String(1 + Math.floor(Math.random() * 300)),
    });
    if (this.redirectTo(r, 'create transaction', '/transactions?success=transaction_created')) {
      this.user.transactions.set(description, null);
    }
  }

  async createRule() {
    const description = this.label('r');
    const r = await this.call('POST', '/transactions/recurring', {
      description, amount: '50', type: 'expense', start_date: '2025-01-31', interval: 'monthly', interval_count: '1', day_of_month: '31',
    });
    if (this.redirectTo(r, 'create rule', '/transactions?success=recurring_created')) {
      this.user.rules.set(description, { id: null, toggles: 0 });
    }
  }

  async deleteTransaction() {
    const u = this.user;
    const known = [...u.transactions].filter(([d, id]) => id !== null && !u.deleted.has(d));
    if (known.length === 0) return this.transactionsPage();
    const [description, id] = known[Math.floor(Math.random() * known.length)];
    const r = await this.call('DELETE', `/transactions/${id}`);
    if (this.expect(r, `delete ${id}`, r.status === 200 && r.body === '{"success":true}')) u.deleted.add(description);
    // Deleting it again finds nothing.
    if (Math.random() < 0.2) {
      const again = await this.call('DELETE', `/transactions/${id}`);
      this.expect(again, `delete ${id} again`, again.status === 404);
    }
  }

  async toggleRule() {
    const known = [...this.user.rules.values()].filter((rule) => rule.id !== null);
    if (known.length === 0) return this.transactionsPage();
    const rule = known[Math.floor(Math.random() * known.length)];
    const r = await this.call('POST', `/transactions/recurring/${rule.id}/toggle`);
    const active = rule.toggles % 2 === 1; // the state after this toggle
    if (this.expect(r, `toggle ${rule.id}`, r.status === 200 && r.body === `{"is_active":${active},"success":true}`)) {
      rule.toggles++;
    }
  }

  async step() {
    const actions = [
      [20, () => this.createTransaction()],
      [6, () => this.createRule()],
      [6, () => this.createBank()],
      [4, () => this.createDepot()],
      [8, () => this.deleteTransaction()],
      [6, () => this.toggleRule()],
      [10, () => this.transactionsPage()],
      [6, () => this.page('/')],
      [6, () => this.page('/accounts')],
      [3, () => this.page('/login')],
      [8, () => this.dashboardData()],
      [2, () => this.login()],
      [1, () => this.wrongLogin()],
      [1, () => this.register()],
      [1, () => this.registerTaken()],
    ];
    let pick = Math.random() * actions.reduce((sum, [w]) => sum + w, 0);
    for (const [weight, action] of actions) {
      pick -= weight;
      if (pick < 0) return action();
    }
  }

  async run(deadline) {
    await this.register();
    if (!this.user) return;
    while (Date.now() < deadline) await this.step();
    this.agent.destroy();
  }
}

before(async () => {
  s = await startServer();
  const started = Date.now();
  const deadline = started + SECONDS * 1000;
  await Promise.all(Array.from({ length: CLIENTS }, (_, i) => new Client(i).run(deadline)));
  const seconds = (Date.now() - started) / 1000;
  console.log(`load: ${CLIENTS} clients, ${requests} requests in ${seconds.toFixed(1)} s (${Math.round(requests / seconds)}/s), statuses ${JSON.stringify(Object.fromEntries(answers))}`);
  if (process.env.LOAD_VERBOSE) {
    for (const [key, list] of timings) {
      list.sort((a, b) => a - b);
      console.log(`${key}: n=${list.length} p50=${list[Math.floor(list.length / 2)].toFixed(1)} p99=${list[Math.floor(list.length * 0.99)].toFixed(1)} ms`);
    }
  }
  // What the server itself said about failures, for the report of a fault.
  serverNotes = [...s.stdout().split('\n').filter((l) => l.includes('[database]') && !/record not found|slow statement|UNIQUE constraint failed: users.email/.test(l)), ...s.stderr().split('\n').slice(2)]
    .filter((l) => l.trim() !== '')
    .slice(0, 20);
  db = {
    users: s.rows('SELECT id, email FROM users'),
    banks: s.rows('SELECT user_id, name FROM bank_accounts'),
    depots: s.rows('SELECT user_id, name FROM depots'),
    // Typed in by the clients; the rules' bookings are checked apart.
    transactions: s.rows('SELECT id, user_id, description, bank_account_id FROM transactions WHERE recurrence_rule_id IS NULL'),
    booked: s.rows('SELECT recurrence_rule_id AS rule, user_id, date FROM transactions WHERE recurrence_rule_id IS NOT NULL'),
    rules: s.rows('SELECT id, user_id, description, is_active, last_generated FROM recurrence_rules'),
    bankOwners: new Map(s.rows('SELECT id, user_id FROM bank_accounts').map((r) => [r.id, r.user_id])),
  };
});
after(async () => s?.stop());

// Rows of one table grouped by user id: user id → sorted list of `column`.
function byUser(rows, column) {
  const map = new Map();
  for (const row of rows) {
    if (!map.has(row.user_id)) map.set(row.user_id, []);
    map.get(row.user_id).push(row[column]);
  }
  for (const list of map.values()) list.sort();
  return map;
}

function userIds() {
  return new Map(db.users.map((u) => [u.email, u.id]));
}

// Compares, for every user, the rows of a table with what was acknowledged.
function assertPerUser(rows, column, expected) {
  const stored = byUser(rows, column);
  const ids = userIds();
  let total = 0;
  for (const u of users) {
    const want = [...expected(u)].sort();
    total += want.length;
    assert.deepEqual(stored.get(ids.get(u.email)) ?? [], want, `rows of ${u.email}`);
  }
  assert.equal(rows.length, total, 'rows of no acknowledged write');
}

test('no answer is a 5xx', () => {
  const server = [...answers].filter(([status]) => status >= 500);
  assert.deepEqual(server, []);
});

test('every answer is the described one', () => {
  assert.ok(requests > CLIENTS, 'the clients ran');
  assert.deepEqual(faults.slice(0, 20), [], `${faults.length} unexpected answers:\n${faults.slice(0, 20).join('\n')}\nthe server logged:\n${serverNotes.join('\n')}`);
});

test('users: one row per acknowledged registration, none for a taken address', () => {
  assert.deepEqual(db.users.map((u) => u.email).sort(), users.map((u) => u.email).sort());
});

test('bank accounts and depots: exactly the acknowledged creates of each user', () => {
  assertPerUser(db.banks, 'name', (u) => u.banks);
  assertPerUser(db.depots, 'name', (u) => u.depots);
});

test('transactions: acknowledged creates less acknowledged deletes; deleted ids gone', () => {
  assertPerUser(db.transactions, 'description', (u) => [...u.transactions.keys()].filter((d) => !u.deleted.has(d)));
  const stored = new Set(db.transactions.map((t) => t.id));
  for (const u of users) {
    for (const d of u.deleted) assert.ok(!stored.has(u.transactions.get(d)), `deleted ${d} is gone`);
  }
});

test('transactions refer only to their own user\'s bank accounts', () => {
  for (const t of db.transactions) {
    if (t.bank_account_id !== null) assert.equal(db.bankOwners.get(t.bank_account_id), t.user_id, `transaction ${t.id}`);
  }
});

// Page loads of one user run at once and every one of them books; toggles
// pause and resume in between. Each date is booked once, by the rule's user,
// and never past the rule's last_generated.
test('bookings: each date of a rule at most once, none after last_generated', () => {
  const rules = new Map(db.rules.map((r) => [r.id, r]));
  const seen = new Set();
  for (const b of db.booked) {
    const key = `${b.rule} ${b.date}`;
    assert.ok(!seen.has(key), `booked twice: ${key}`);
    seen.add(key);
    const rule = rules.get(b.rule);
    assert.equal(b.user_id, rule.user_id, key);
    assert.ok(rule.last_generated !== null && b.date <= rule.last_generated, `${key} after ${rule.last_generated}`);
  }
  assert.ok(db.booked.length > 0, 'the rules booked');
});

test('rules: exactly the acknowledged creates; the state is the parity of acknowledged toggles', () => {
  assertPerUser(db.rules, 'description', (u) => u.rules.keys());
  const state = new Map(db.rules.map((r) => [r.description, r.is_active]));
  for (const u of users) {
    for (const [d, rule] of u.rules) assert.equal(state.get(d), rule.toggles % 2 === 0 ? 1 : 0, `${d} after ${rule.toggles} toggles`);
  }
});
