// The schema of a first start, and a second start that changes nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startServer, sqlite, tempDir, sqliteOnly } from './harness.mjs';

const fk = (name, col, table) => `CONSTRAINT \`${name}\` FOREIGN KEY (\`${col}\`) REFERENCES \`${table}\`(\`id\`)`;
const expected = {
  users: ['CREATE TABLE `users` (`id` integer PRIMARY KEY AUTOINCREMENT,`name` text NOT NULL,`email` text NOT NULL,`password_hash` text NOT NULL,`created_at` datetime,`updated_at` datetime', []],
  categories: ['CREATE TABLE `categories` (`id` integer PRIMARY KEY AUTOINCREMENT,`user_id` integer NOT NULL,`name` text NOT NULL,`description` text,`color` text DEFAULT "#6B7280",`icon` text DEFAULT "💰",`created_at` datetime,`updated_at` datetime',
    [fk('fk_users_categories', 'user_id', 'users')]],
  bank_accounts: ['CREATE TABLE `bank_accounts` (`id` integer PRIMARY KEY AUTOINCREMENT,`user_id` integer NOT NULL,`name` text NOT NULL,`bank` text NOT NULL,`iban` text,`balance` real DEFAULT 0,`account_type` text NOT NULL,`created_at` datetime,`updated_at` datetime',
    [fk('fk_users_bank_accounts', 'user_id', 'users')]],
  recurrence_rules: ['CREATE TABLE `recurrence_rules` (`id` integer PRIMARY KEY AUTOINCREMENT,`user_id` integer NOT NULL,`amount` real NOT NULL,`description` text NOT NULL,`category_id` integer,`type` text NOT NULL,`bank_account_id` integer,`interval` text NOT NULL,`interval_count` integer DEFAULT 1,`start_date` datetime NOT NULL,`end_date` datetime,`day_of_week` integer,`day_of_month` integer,`is_active` numeric DEFAULT true,`last_generated` datetime,`created_at` datetime,`updated_at` datetime',
    [fk('fk_users_recurrence_rules', 'user_id', 'users'), fk('fk_recurrence_rules_category', 'category_id', 'categories'), fk('fk_recurrence_rules_bank_account', 'bank_account_id', 'bank_accounts')]],
  transactions: ['CREATE TABLE `transactions` (`id` integer PRIMARY KEY AUTOINCREMENT,`user_id` integer NOT NULL,`bank_account_id` integer,`category_id` integer,`amount` real NOT NULL,`description` text NOT NULL,`type` text NOT NULL,`date` datetime NOT NULL,`is_recurring` numeric DEFAULT false,`recurrence_rule_id` integer,`created_at` datetime,`updated_at` datetime',
    [fk('fk_users_transactions', 'user_id', 'users'), fk('fk_categories_transactions', 'category_id', 'categories'), fk('fk_bank_accounts_transactions', 'bank_account_id', 'bank_accounts'), fk('fk_recurrence_rules_transactions', 'recurrence_rule_id', 'recurrence_rules')]],
  depots: ['CREATE TABLE `depots` (`id` integer PRIMARY KEY AUTOINCREMENT,`user_id` integer NOT NULL,`name` text NOT NULL,`broker` text NOT NULL,`depot_number` text,`total_value` real DEFAULT 0,`created_at` datetime,`updated_at` datetime',
    [fk('fk_users_depots', 'user_id', 'users')]],
  sessions: ['CREATE TABLE `sessions` (`id` integer PRIMARY KEY AUTOINCREMENT,`user_id` integer NOT NULL,`token_hash` text NOT NULL,`user_agent` text,`client_address` text,`created_at` datetime,`last_used_at` datetime',
    [fk('fk_users_sessions', 'user_id', 'users')]],
  two_factor: ['CREATE TABLE `two_factor` (`id` integer PRIMARY KEY AUTOINCREMENT,`user_id` integer NOT NULL,`secret` text,`pending_secret` text,`enabled` numeric DEFAULT false,`last_used_step` integer DEFAULT 0,`created_at` datetime,`updated_at` datetime',
    [fk('fk_users_two_factor', 'user_id', 'users')]],
  recovery_codes: ['CREATE TABLE `recovery_codes` (`id` integer PRIMARY KEY AUTOINCREMENT,`user_id` integer NOT NULL,`code_hash` text NOT NULL,`used_at` datetime,`created_at` datetime',
    [fk('fk_users_recovery_codes', 'user_id', 'users')]],
};

function schemaRows(db) {
  return sqlite(db, "SELECT type || '|' || name || '|' || sql FROM sqlite_master ORDER BY rowid")
    .trim().split('\n').map((l) => l.split('|'));
}

test('schema, order, index; a second start changes nothing', { skip: sqliteOnly }, async () => {
  const s1 = await startServer({ dir: tempDir() });
  const db = path.join(s1.dir, 'data.db');
  const keep = path.join(s1.dir, '..', `keep-${process.pid}-${Date.now()}.db`);
  // A clean stop leaves the whole database in the main file, so a copy of
  // that file alone is complete.
  await s1.stop();
  fs.copyFileSync(db, keep);
  fs.rmSync(s1.dir, { recursive: true, force: true });

  const rows = schemaRows(keep);
  const tables = rows.filter((r) => r[0] === 'table').map((r) => r[1]);
  assert.deepEqual(tables, ['users', 'sqlite_sequence', 'categories', 'bank_accounts', 'recurrence_rules', 'transactions', 'depots', 'transfers', 'imported_transactions', 'bank_account_balances', 'dashboard_sums', 'sessions', 'two_factor', 'recovery_codes', 'category_rules', 'budgets',
    'login_failures', 'change_counters',
    'transactions_search', 'transactions_search_data', 'transactions_search_idx', 'transactions_search_config',
    'transactions_day_sums', 'transactions_reference_sums', 'transactions_sums_zone']);
  // The search index and the running sums follow every write through their triggers.
  assert.deepEqual(rows.filter((r) => r[0] === 'trigger' && r[1].startsWith('transactions_')).map((r) => r[1]),
    ['transactions_search_insert', 'transactions_search_delete', 'transactions_search_update',
      'transactions_sums_insert', 'transactions_sums_delete', 'transactions_sums_update']);
  const index = rows.find((r) => r[0] === 'index' && r[1] === 'idx_users_email');
  assert.equal(index[2], 'CREATE UNIQUE INDEX `idx_users_email` ON `users`(`email`)');
  const indexes = rows.filter((r) => r[0] === 'index' && !r[1].startsWith('sqlite_autoindex'));
  assert.deepEqual(indexes.map((r) => r[2]), [
    'CREATE UNIQUE INDEX `idx_users_email` ON `users`(`email`)',
    'CREATE INDEX `idx_categories_user_id` ON `categories`(`user_id`)',
    'CREATE INDEX `idx_bank_accounts_user_id` ON `bank_accounts`(`user_id`)',
    'CREATE INDEX `idx_recurrence_rules_user_id` ON `recurrence_rules`(`user_id`)',
    'CREATE INDEX `idx_transactions_user_id_date` ON ' +
      '`transactions`(`user_id`,`date`,`created_at`,`id`,`type`,`amount`,`category_id`,`bank_account_id`)',
    'CREATE INDEX `idx_transactions_recurrence_rule_id` ON `transactions`(`recurrence_rule_id`)',
    'CREATE INDEX `idx_transactions_bank_account_id_date` ON `transactions`' +
      '(`bank_account_id`,`date`,`user_id`,`type`,`amount`,`created_at`,`is_recurring`,`recurrence_rule_id`)',
    'CREATE INDEX `idx_transactions_category_id` ON ' +
      '`transactions`(`category_id`,`user_id`,`date`,`created_at`,`id`,`type`,`amount`)',
    'CREATE INDEX `idx_depots_user_id` ON `depots`(`user_id`)',
    'CREATE INDEX `idx_transfers_user_id_date` ON `transfers`(`user_id`,`date`)',
    'CREATE INDEX `idx_transfers_from_account_id_date` ON `transfers`(`from_account_id`,`date`,`user_id`)',
    'CREATE INDEX `idx_transfers_to_account_id_date` ON `transfers`(`to_account_id`,`date`,`user_id`)',
    'CREATE INDEX `idx_imported_transactions_user_id` ON `imported_transactions`(`user_id`)',
    'CREATE INDEX `idx_imported_transactions_bank_account_id` ON `imported_transactions`(`bank_account_id`)',
    'CREATE INDEX `idx_bank_account_balances_user_id` ON `bank_account_balances`(`user_id`)',
    'CREATE INDEX `idx_dashboard_sums_user_id` ON `dashboard_sums`(`user_id`)',
    'CREATE UNIQUE INDEX `idx_sessions_token_hash` ON `sessions`(`token_hash`)',
    'CREATE INDEX `idx_sessions_user_id` ON `sessions`(`user_id`)',
    'CREATE UNIQUE INDEX `idx_two_factor_user_id` ON `two_factor`(`user_id`)',
    'CREATE INDEX `idx_recovery_codes_user_id` ON `recovery_codes`(`user_id`)',
    'CREATE INDEX `idx_category_rules_user_id` ON `category_rules`(`user_id`)',
    'CREATE UNIQUE INDEX `idx_budgets_category_id` ON `budgets`(`category_id`)',
    'CREATE INDEX `idx_budgets_user_id` ON `budgets`(`user_id`)',
    'CREATE INDEX `idx_login_failures_counter_key_failed_at` ON `login_failures`(`counter_key`,`failed_at`)',
    'CREATE INDEX `idx_login_failures_failed_at` ON `login_failures`(`failed_at`)',
    'CREATE UNIQUE INDEX `idx_change_counters_name` ON `change_counters`(`name`)',
  ]);
  for (const [table, [columns, constraints]] of Object.entries(expected)) {
    const sql = rows.find((r) => r[0] === 'table' && r[1] === table)[2];
    assert.ok(sql.endsWith(')'), sql);
    const parts = sql.slice(0, -1).split(',CONSTRAINT ');
    assert.equal(parts[0], columns, table);
    assert.deepEqual(parts.slice(1).map((p) => `CONSTRAINT ${p}`).sort(), [...constraints].sort(), table);
  }

  const before = sqlite(keep, 'PRAGMA schema_version;') + sqlite(keep, 'SELECT sql FROM sqlite_master ORDER BY rowid');
  const s2 = await startServer({ files: { 'data.db': fs.readFileSync(keep) } });
  const after = sqlite(path.join(s2.dir, 'data.db'), 'PRAGMA schema_version;') + sqlite(path.join(s2.dir, 'data.db'), 'SELECT sql FROM sqlite_master ORDER BY rowid');
  await s2.stop();
  fs.rmSync(keep);
  assert.equal(after, before);
});
