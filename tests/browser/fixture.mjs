// A signed-in user with the data a real household has after a few weeks:
// 30 transactions, 3 rules, 2 bank accounts, 1 depot and 4 categories, so
// pages are checked with full tables and long texts, not with empty ones:
// descriptions as bank imports write them (60 to 80 characters), amounts of
// six digits before the comma and an account name of 40 characters.

import { registerByRequest } from './harness.mjs';

const categories = [
  ['Lebensmittel', '🛒'],
  ['Wohnen', '🏠'],
  ['Gehalt', '💼'],
  ['Freizeit & Kultur', '🎭'],
];

const descriptions = [
  'SEPA-Lastschrift REWE Markt GmbH Musterstadt Ref. 2025031412345678901 Kartenzahlung',
  'Bäckerei',
  'EC-Kartenzahlung ARAL Tankstelle Hauptstr. 12 Musterstadt 14.03. 18:42 Uhr',
  'SEPA-Gutschrift Lohn/Gehalt Musterfirma GmbH & Co. KG März 2025 Personalnr. 4711',
  'Stromabschlag Stadtwerke',
  'Kino mit Freunden',
];

// 40 characters: the longest name the layout has to hold on a phone.
export const longAccountName = 'Gemeinschaftskonto Haushalt Familie Lutz';

// Quotes in SQL text literals, doubled.
const q = (text) => `'${String(text).replace(/'/g, "''")}'`;

export function seedHousehold(server, userId) {
  const statements = [];
  for (const [name, icon] of categories) {
    statements.push(`INSERT INTO categories (user_id, name, icon) VALUES (${userId}, ${q(name)}, ${q(icon)});`);
  }
  statements.push(
    `INSERT INTO bank_accounts (user_id, name, bank, iban, balance, account_type) VALUES (${userId}, ${q(longAccountName)}, 'Sparkasse Musterstadt', 'DE89370400440532013000', 123456.78, 'checking');`,
    `INSERT INTO bank_accounts (user_id, name, bank, iban, balance, account_type) VALUES (${userId}, 'Tagesgeld', 'Direktbank', 'DE12500105170648489890', 25000, 'savings');`,
    `INSERT INTO depots (user_id, name, broker, depot_number, total_value) VALUES (${userId}, 'Hauptdepot', 'Trade Republic', '1234567890', 98765.43);`,
  );
  for (let i = 0; i < 30; i += 1) {
    const income = i % 6 === 3;
    const day = String((i % 28) + 1).padStart(2, '0');
    const month = String(3 - Math.floor(i / 28)).padStart(2, '0');
    const category = (i % 5) + 1; // every fifth has none (id 5 does not exist for the join)
    statements.push(
      `INSERT INTO transactions (user_id, bank_account_id, category_id, amount, description, type, date) VALUES (${userId}, ` +
        `(SELECT id FROM bank_accounts WHERE user_id = ${userId} ORDER BY id LIMIT 1 OFFSET ${i % 2}), ` +
        `(SELECT id FROM categories WHERE user_id = ${userId} ORDER BY id LIMIT 1 OFFSET ${category - 1}), ` +
        `${i === 9 ? 234567.89 : income ? 3456.78 : 12.5 + i * 37.15}, ${q(descriptions[i % descriptions.length])}, '${income ? 'income' : 'expense'}', '2025-${month}-${day} 00:00:00+00:00');`,
    );
  }
  const rules = [
    ['Miete Wohnung Hauptstraße', 1150, 'expense', 'monthly', 1],
    ['Gehalt', 3456.78, 'income', 'monthly', 1],
    ['Streaming-Abo', 12.99, 'expense', 'monthly', 1],
  ];
  rules.forEach(([description, amount, type, interval, active], i) => {
    statements.push(
      `INSERT INTO recurrence_rules (user_id, amount, description, category_id, type, interval, interval_count, start_date, is_active) VALUES (${userId}, ${amount}, ${q(description)}, ` +
        `(SELECT id FROM categories WHERE user_id = ${userId} ORDER BY id LIMIT 1 OFFSET ${i}), '${type}', '${interval}', 1, '2099-01-01 00:00:00+00:00', ${i === 2 ? 0 : active});`,
    );
  });
  server.db(statements.join('\n'));
}

// Registers a user by a plain request into the page's cookie jar and seeds
// the household; resolves with the user's id.
export async function signedInHousehold(server, context) {
  const { user: userId } = await registerByRequest(server, context, { name: 'Maximiliane Mustermann-Schneider' });
  seedHousehold(server, userId);
  return userId;
}
