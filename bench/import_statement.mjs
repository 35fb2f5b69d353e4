// Writes the same ENTRIES booked EUR entries as a CAMT.053 statement, a bank
// CSV export and an MT940 statement, and the SQL that inserts the rows the
// import writes for them (the transactions and their import keys) in one
// transaction.
//   node import_statement.mjs ENTRIES USER_ID ACCOUNT_ID OUT_DIR
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

const [entries, user, account, out] = process.argv.slice(2);
const count = Number(entries);
// A fixed pseudo-random sequence, so every run books the same files.
let seed = 20250314;
const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);

const xml = ['<?xml version="1.0" encoding="UTF-8"?>\n<Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.053.001.08"><BkToCstmrStmt><Stmt><Id>bench</Id>\n'];
const csv = ['Buchungstag;Verwendungszweck;Betrag;Währung\n'];
const mt940 = [':20:BENCH\r\n:25:DE02120300000000202051\r\n:28C:00001/001\r\n:60F:C241231EUR0,00\r\n'];
const sql = ['BEGIN;\n'];
const created = '2025-06-01 12:00:00+02:00';
for (let i = 0; i < count; i++) {
  const day = new Date(Date.UTC(2025, 0, 1) + (next() % 365) * 86400000).toISOString().slice(0, 10);
  const cents = 1 + (next() % 250000);
  const credit = i % 7 === 0;
  const text = `Kartenzahlung ${i} Filiale ${next() % 500}`;
  const amount = (cents / 100).toFixed(2);
  const type = credit ? 'income' : 'expense';
  const [y, m, d] = day.split('-');
  xml.push(`<Ntry><Amt Ccy="EUR">${amount}</Amt><CdtDbtInd>${credit ? 'CRDT' : 'DBIT'}</CdtDbtInd><Sts><Cd>BOOK</Cd></Sts><BookgDt><Dt>${day}</Dt></BookgDt><NtryDtls><TxDtls><RmtInf><Ustrd>${text}</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry>\n`);
  csv.push(`${d}.${m}.${y};${text};${credit ? '' : '-'}${amount.replace('.', ',')};EUR\n`);
  mt940.push(`:61:${y.slice(2)}${m}${d}${credit ? 'C' : 'D'}${amount.replace('.', ',')}NTRFNONREF\r\n:86:106?00KARTENZAHLUNG?20${text}\r\n`);
  const hash = crypto.createHash('sha256').update(text).digest('hex');
  sql.push(`INSERT INTO transactions (user_id, bank_account_id, category_id, amount, description, type, date, is_recurring, recurrence_rule_id, created_at, updated_at) VALUES (${user}, ${account}, NULL, ${amount}, '${text}', '${type}', '${day} 00:00:00+00:00', 0, NULL, '${created}', '${created}');\n`);
  sql.push(`INSERT INTO imported_transactions (transaction_id, user_id, bank_account_id, date, amount, type, description_sha256) VALUES (last_insert_rowid(), ${user}, ${account}, '${day} 00:00:00+00:00', ${amount}, '${type}', '${hash}');\n`);
}
xml.push('</Stmt></BkToCstmrStmt></Document>\n');
mt940.push(':62F:C251231EUR0,00\r\n-\r\n');
sql.push('COMMIT;\n');
fs.writeFileSync(path.join(out, 'statement.xml'), xml.join(''));
fs.writeFileSync(path.join(out, 'statement.csv'), csv.join(''));
fs.writeFileSync(path.join(out, 'statement.sta'), mt940.join(''));
fs.writeFileSync(path.join(out, 'inserts.sql'), sql.join(''));
