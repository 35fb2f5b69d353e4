// A file of an earlier build with 1,000,000 transactions starts: the wider
// user index is made again, the indexes and tables added since are made, and
// every row stays; so does a transactions table rebuilt for a column's type.
// Both once failed with "database or disk is full": SQLite kept the pages
// freed and reused inside one transaction in a statement journal whose
// in-memory limit refused them. The file is written by the sqlite3 tool as
// that build wrote it (rollback journal, its six tables and its two lookup
// indexes).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startServer, sqlite, tempDir } from '../server/harness.mjs';

const rows = 1_000_000;

// The earlier build's statements, as it stored them.
const earlierSchema = `
CREATE TABLE \`users\` (\`id\` integer PRIMARY KEY AUTOINCREMENT,\`name\` text NOT NULL,\`email\` text NOT NULL,\`password_hash\` text NOT NULL,\`created_at\` datetime,\`updated_at\` datetime);
CREATE UNIQUE INDEX \`idx_users_email\` ON \`users\`(\`email\`);
CREATE TABLE \`categories\` (\`id\` integer PRIMARY KEY AUTOINCREMENT,\`user_id\` integer NOT NULL,\`name\` text NOT NULL,\`description\` text,\`color\` text DEFAULT "#6B7280",\`icon\` text DEFAULT "💰",\`created_at\` datetime,\`updated_at\` datetime,CONSTRAINT \`fk_users_categories\` FOREIGN KEY (\`user_id\`) REFERENCES \`users\`(\`id\`));
CREATE INDEX \`idx_categories_user_id\` ON \`categories\`(\`user_id\`);
CREATE TABLE \`bank_accounts\` (\`id\` integer PRIMARY KEY AUTOINCREMENT,\`user_id\` integer NOT NULL,\`name\` text NOT NULL,\`bank\` text NOT NULL,\`iban\` text,\`balance\` real DEFAULT 0,\`account_type\` text NOT NULL,\`created_at\` datetime,\`updated_at\` datetime,CONSTRAINT \`fk_users_bank_accounts\` FOREIGN KEY (\`user_id\`) REFERENCES \`users\`(\`id\`));
CREATE INDEX \`idx_bank_accounts_user_id\` ON \`bank_accounts\`(\`user_id\`);
CREATE TABLE \`recurrence_rules\` (\`id\` integer PRIMARY KEY AUTOINCREMENT,\`user_id\` integer NOT NULL,\`amount\` real NOT NULL,\`description\` text NOT NULL,\`category_id\` integer,\`type\` text NOT NULL,\`bank_account_id\` integer,\`interval\` text NOT NULL,\`interval_count\` integer DEFAULT 1,\`start_date\` datetime NOT NULL,\`end_date\` datetime,\`day_of_week\` integer,\`day_of_month\` integer,\`is_active\` numeric DEFAULT true,\`last_generated\` datetime,\`created_at\` datetime,\`updated_at\` datetime,CONSTRAINT \`fk_users_recurrence_rules\` FOREIGN KEY (\`user_id\`) REFERENCES \`users\`(\`id\`),CONSTRAINT \`fk_recurrence_rules_category\` FOREIGN KEY (\`category_id\`) REFERENCES \`categories\`(\`id\`),CONSTRAINT \`fk_recurrence_rules_bank_account\` FOREIGN KEY (\`bank_account_id\`) REFERENCES \`bank_accounts\`(\`id\`));
CREATE INDEX \`idx_recurrence_rules_user_id\` ON \`recurrence_rules\`(\`user_id\`);
CREATE TABLE \`transactions\` (\`id\` integer PRIMARY KEY AUTOINCREMENT,\`user_id\` integer NOT NULL,\`bank_account_id\` integer,\`category_id\` integer,\`amount\` real NOT NULL,\`description\` text NOT NULL,\`type\` text NOT NULL,\`date\` datetime NOT NULL,\`is_recurring\` numeric DEFAULT false,\`recurrence_rule_id\` integer,\`created_at\` datetime,\`updated_at\` datetime,CONSTRAINT \`fk_users_transactions\` FOREIGN KEY (\`user_id\`) REFERENCES \`users\`(\`id\`),CONSTRAINT \`fk_categories_transactions\` FOREIGN KEY (\`category_id\`) REFERENCES \`categories\`(\`id\`),CONSTRAINT \`fk_bank_accounts_transactions\` FOREIGN KEY (\`bank_account_id\`) REFERENCES \`bank_accounts\`(\`id\`),CONSTRAINT \`fk_recurrence_rules_transactions\` FOREIGN KEY (\`recurrence_rule_id\`) REFERENCES \`recurrence_rules\`(\`id\`));
CREATE INDEX \`idx_transactions_user_id_date\` ON \`transactions\`(\`user_id\`,\`date\`);
CREATE INDEX \`idx_transactions_recurrence_rule_id\` ON \`transactions\`(\`recurrence_rule_id\`);
CREATE TABLE \`depots\` (\`id\` integer PRIMARY KEY AUTOINCREMENT,\`user_id\` integer NOT NULL,\`name\` text NOT NULL,\`broker\` text NOT NULL,\`depot_number\` text,\`total_value\` real DEFAULT 0,\`created_at\` datetime,\`updated_at\` datetime,CONSTRAINT \`fk_users_depots\` FOREIGN KEY (\`user_id\`) REFERENCES \`users\`(\`id\`));
CREATE INDEX \`idx_depots_user_id\` ON \`depots\`(\`user_id\`);
`;

// 100 users' rows over two years, each with its own description, written in
// one statement.
const earlierRows = `
INSERT INTO users (name, email, password_hash, created_at, updated_at)
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100)
  SELECT 'Nutzer ' || i, 'nutzer' || i || '@example.org', '$2a$10$x', '2024-01-01 00:00:00+01:00',
         '2024-01-01 00:00:00+01:00' FROM n;
INSERT INTO transactions (user_id, amount, description, type, date, created_at, updated_at)
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${rows})
  SELECT 1 + i % 100, (i % 5000) / 100.0, 'Buchung ' || i, CASE WHEN i % 4 = 0 THEN 'income' ELSE 'expense' END,
         strftime('%Y-%m-%d %H:%M:%S+01:00', '2024-01-01', '+' || (i % 730) || ' days'),
         '2024-01-01 00:00:00+01:00', '2024-01-01 00:00:00+01:00' FROM n;
`;

const cases = [
  { name: 'its narrower user index', schema: earlierSchema },
  {
    // A type that differs from the schema's rebuilds the whole table.
    name: 'an amount column of another type',
    schema: earlierSchema.replace('\`amount\` real NOT NULL,\`description\` text NOT NULL,\`type\`',
      '\`amount\` numeric NOT NULL,\`description\` text NOT NULL,\`type\`'),
  },
];
assert.notEqual(cases[1].schema, earlierSchema);

for (const c of cases) test(`a file of an earlier build with ${rows} transactions and ${c.name} starts and keeps every row`, async () => {
  const dir = tempDir('talerwerk-upgrade-');
  const db = path.join(dir, 'data.db');
  try {
    execFileSync('sqlite3', ['-batch', db], { input: `${c.schema}BEGIN;${earlierRows}COMMIT;` });
    // A busy machine (or a sanitizer build) makes the indexes slowly.
    const s = await startServer({ dir, startTimeoutMs: 300_000 });
    try {
      const health = await s.request('GET', '/healthz');
      assert.equal(health.status, 200);
    } finally {
      await s.stop();
    }
    assert.equal(sqlite(db, 'SELECT count(*) FROM transactions').trim(), String(rows));
    assert.equal(sqlite(db, 'PRAGMA journal_mode').trim(), 'wal');
    const index = (name) => sqlite(db, `SELECT sql FROM sqlite_master WHERE name = '${name}'`).trim();
    // The narrower index of the earlier build is made again with the
    // columns the list and the dashboard read from it.
    const wide = index('idx_transactions_user_id_date');
    assert.match(wide, /\(`user_id`,`date`,/);
    for (const column of ['type', 'amount', 'category_id']) assert.ok(wide.includes(`\`${column}\``), wide);
    assert.notEqual(index('idx_transactions_bank_account_id_date'), '');
    assert.notEqual(index('transfers'), '');
    assert.match(sqlite(db, "SELECT sql FROM sqlite_master WHERE name = 'transactions'"), /`amount` real NOT NULL/);
    assert.equal(sqlite(db, 'PRAGMA integrity_check').trim(), 'ok');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
