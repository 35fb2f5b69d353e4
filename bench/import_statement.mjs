// Writes a CAMT.053 statement of ENTRIES booked EUR entries and the SQL that
// inserts the same rows in one transaction, as the import books them.
//   node import_statement.mjs ENTRIES USER_ID ACCOUNT_ID OUT_DIR
import fs from 'node:fs';
import path from 'node:path';

const [entries, user, account, out] = process.argv.slice(2);
const count = Number(entries);
// A fixed pseudo-random sequence, so every run books the same file.
let seed = 20250314;
const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);

const xml = ['<?xml version="1.0" encoding="UTF-8"?>\n<Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.053.001.08"><BkToCstmrStmt><Stmt><Id>bench</Id>\n'];
const sql = ['BEGIN;\n'];
const created = '2025-06-01 12:00:00+02:00';
for (let i = 0; i < count; i++) {
  const day = new Date(Date.UTC(2025, 0, 1) + (next() % 365) * 86400000).toISOString().slice(0, 10);
  const cents = 1 + (next() % 250000);
  const credit = i % 7 === 0;
  const text = `Kartenzahlung ${i} Filiale ${next() % 500}`;
  const amount = (cents / 100).toFixed(2);
  xml.push(`<Ntry><Amt Ccy="EUR">${amount}</Amt><CdtDbtInd>${credit ? 'CRDT' : 'DBIT'}</CdtDbtInd><Sts><Cd>BOOK</Cd></Sts><BookgDt><Dt>${day}</Dt></BookgDt><NtryDtls><TxDtls><RmtInf><Ustrd>${text}</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry>\n`);
  sql.push(`INSERT INTO transactions (user_id, bank_account_id, category_id, amount, description, type, date, is_recurring, recurrence_rule_id, created_at, updated_at) VALUES (${user}, ${account}, NULL, ${amount}, '${text}', '${credit ? 'income' : 'expense'}', '${day} 00:00:00+00:00', 0, NULL, '${created}', '${created}');\n`);
}
xml.push('</Stmt></BkToCstmrStmt></Document>\n');
sql.push('COMMIT;\n');
fs.writeFileSync(path.join(out, 'statement.xml'), xml.join(''));
fs.writeFileSync(path.join(out, 'inserts.sql'), sql.join(''));
