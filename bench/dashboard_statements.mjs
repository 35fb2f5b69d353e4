// Prints the statements that the dashboard's figures stand for, one per figure
// and window, as the sqlite3 CLI runs them: the user row, the asset lists,
// three per month, the categories, three per day, the recent transactions with
// their two relation loads, two per week (141). Bounds in the local zone (TZ),
// in the stored text form.
//   node dashboard_statements.mjs USER_ID CATEGORY_IDS ACCOUNT_IDS
const [user, categoryIds, accountIds] = process.argv.slice(2);
if (!/^\d+$/.test(user ?? '') || !/^[\d,]+$/.test(categoryIds ?? '') || !/^[\d,]+$/.test(accountIds ?? '')) {
  console.error('usage: node dashboard_statements.mjs USER_ID CATEGORY_IDS ACCOUNT_IDS');
  process.exit(2);
}

const pad = (n, w = 2) => String(n).padStart(w, '0');
// "2025-03-14 09:26:53.5+01:00": the local wall clock and its offset.
function stored(d, fraction = '') {
  const off = -d.getTimezoneOffset();
  const sign = off < 0 ? '-' : '+';
  const a = Math.abs(off);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ` +
    `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}${fraction}` +
    `${sign}${pad(Math.floor(a / 60))}:${pad(a % 60)}`;
}
const lastNanosecond = (next) => stored(new Date(next.getTime() - 1000), '.999999999');

const columns = {
  users: 'id,name,email,password_hash,created_at,updated_at',
  categories: 'id,user_id,name,description,color,icon,created_at,updated_at',
  bank_accounts: 'id,user_id,name,bank,iban,balance,account_type,created_at,updated_at',
  depots: 'id,user_id,name,broker,depot_number,total_value,created_at,updated_at',
  transactions: 'id,user_id,bank_account_id,category_id,amount,description,type,date,is_recurring,' +
    'recurrence_rule_id,created_at,updated_at',
};
const out = [];
const sum = (type, from, to) => out.push(
  `SELECT COALESCE(SUM(amount), 0) FROM transactions WHERE user_id = ${user} AND type = '${type}' ` +
  `AND date >= '${from}' AND date <= '${to}';`);
const balance = (at) => out.push(
  'SELECT COALESCE(SUM(CASE WHEN type = \'income\' THEN amount ELSE -amount END), 0) ' +
  `FROM transactions WHERE user_id = ${user} AND date <= '${at}';`);

const now = new Date();
out.push(`SELECT ${columns.users} FROM users WHERE id = ${user} ORDER BY id LIMIT 1;`);
out.push(`SELECT ${columns.bank_accounts} FROM bank_accounts WHERE user_id = ${user};`);
out.push(`SELECT ${columns.depots} FROM depots WHERE user_id = ${user};`);
for (let i = 11; i >= 0; i--) {
  const start = new Date(now.getFullYear(), now.getMonth() - i, 1);
  const end = lastNanosecond(new Date(now.getFullYear(), now.getMonth() - i + 1, 1));
  sum('income', stored(start), end);
  sum('expense', stored(start), end);
  balance(end);
}
const since = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 30, now.getHours(),
  now.getMinutes(), now.getSeconds(), now.getMilliseconds());
out.push('SELECT t.category_id, c.name as category_name, SUM(t.amount) as total_amount, ' +
  'COUNT(*) as count FROM transactions t LEFT JOIN categories c ON t.category_id = c.id ' +
  `WHERE t.user_id = ${user} AND t.date >= '${stored(since)}' AND t.type = 'expense' ` +
  'GROUP BY t.category_id, c.name ORDER BY total_amount DESC;');
for (let i = 29; i >= 0; i--) {
  const start = new Date(now.getFullYear(), now.getMonth(), now.getDate() - i);
  const end = lastNanosecond(new Date(now.getFullYear(), now.getMonth(), now.getDate() - i + 1));
  sum('income', stored(start), end);
  sum('expense', stored(start), end);
  balance(end);
}
out.push(`SELECT ${columns.transactions} FROM transactions WHERE user_id = ${user} ` +
  'ORDER BY date DESC, created_at DESC LIMIT 10;');
out.push(`SELECT ${columns.categories} FROM categories WHERE id IN (${categoryIds});`);
out.push(`SELECT ${columns.bank_accounts} FROM bank_accounts WHERE id IN (${accountIds});`);
for (let i = 3; i >= 0; i--) {
  const ref = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 7 * i);
  const monday = new Date(ref.getFullYear(), ref.getMonth(), ref.getDate() - ((ref.getDay() + 6) % 7));
  const sunday = new Date(monday.getFullYear(), monday.getMonth(), monday.getDate() + 6, 23, 59, 59);
  sum('income', stored(monday), stored(sunday));
  sum('expense', stored(monday), stored(sunday));
}
if (out.length !== 141) throw new Error(`${out.length} statements, not 141`);
console.log(out.join('\n'));
