#include "database/postgres/postgres_sql.h"

#include <algorithm>
#include <cctype>

namespace talerwerk::db {
namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// PostgreSQL's lower() follows the locale of its argument's collation: a
// bound text takes the database's (say de_DE.UTF-8) and loses its capital
// umlauts, while a stored one (COLLATE "C") keeps them. SQLite's lower()
// changes A-Z only; tw_lower (postgres_migrate.cc) does the same here.
constexpr std::string_view kRenamedFunctions[][2] = {{"lower", "tw_lower"}};

// The name a call of `word` takes on PostgreSQL.
std::string_view calledAs(std::string_view word, std::string_view after) {
  const size_t open = after.find_first_not_of(" \t\r\n");
  if (open == std::string_view::npos || after[open] != '(') return word;
  for (const auto& [sqlite, postgres] : kRenamedFunctions) {
    if (word.size() != sqlite.size()) continue;
    bool same = true;
    for (size_t i = 0; i < word.size(); ++i) {
      same = same && std::tolower(static_cast<unsigned char>(word[i])) == sqlite[i];
    }
    if (same) return postgres;
  }
  return word;
}

// The end of a quoted part that starts at `at` with `quote`; a doubled quote
// stays inside.
size_t quotedEnd(std::string_view sql, size_t at, char quote) {
  for (size_t i = at + 1; i < sql.size(); ++i) {
    if (sql[i] != quote) continue;
    if (i + 1 < sql.size() && sql[i + 1] == quote) {
      ++i;
      continue;
    }
    return i + 1;
  }
  return sql.size();
}

// A dollar-quoted body ($$...$$ or $tag$...$tag$) starting at `at`, or npos.
size_t dollarQuotedEnd(std::string_view sql, size_t at) {
  size_t tag_end = at + 1;
  while (tag_end < sql.size() &&
         (std::isalnum(static_cast<unsigned char>(sql[tag_end])) != 0 || sql[tag_end] == '_')) {
    ++tag_end;
  }
  if (tag_end >= sql.size() || sql[tag_end] != '$' || isDigit(sql[at + 1])) {
    return std::string_view::npos;
  }
  const std::string_view tag = sql.substr(at, tag_end - at + 1);
  const size_t close = sql.find(tag, tag_end + 1);
  return close == std::string_view::npos ? sql.size() : close + tag.size();
}

}  // namespace

PostgresText ForPostgres(std::string_view sql) {
  PostgresText out;
  out.text.reserve(sql.size() + 16);
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      const size_t end = quotedEnd(sql, i, c);
      out.text.append(sql.substr(i, end - i));
      i = end;
    } else if (c == '`') {
      // A backquoted name; a double quote inside it is doubled.
      const size_t end = std::min(sql.find('`', i + 1), sql.size());
      out.text += '"';
      for (char n : sql.substr(i + 1, end - i - 1)) {
        out.text += n;
        if (n == '"') out.text += '"';
      }
      out.text += '"';
      i = end + 1;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      const size_t end = std::min(sql.find('\n', i), sql.size());
      out.text.append(sql.substr(i, end - i));
      i = end;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const size_t close = sql.find("*/", i + 2);
      const size_t end = close == std::string_view::npos ? sql.size() : close + 2;
      out.text.append(sql.substr(i, end - i));
      i = end;
    } else if (c == '$' && dollarQuotedEnd(sql, i) != std::string_view::npos) {
      const size_t end = dollarQuotedEnd(sql, i);
      out.text.append(sql.substr(i, end - i));
      i = end;
    } else if (c == '?') {
      // "?N" names parameter N; a bare "?" is one past the highest so far,
      // as SQLite numbers them.
      size_t end = i + 1;
      while (end < sql.size() && isDigit(sql[end])) ++end;
      int number = out.parameters + 1;
      if (end > i + 1) number = std::stoi(std::string(sql.substr(i + 1, end - i - 1)));
      out.parameters = std::max(out.parameters, number);
      out.text += '$';
      out.text += std::to_string(number);
      i = end;
    } else if ((std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_') &&
               (i == 0 || (!isWordChar(sql[i - 1]) && sql[i - 1] != '.'))) {
      size_t end = i + 1;
      while (end < sql.size() && isWordChar(sql[end])) ++end;
      out.text += calledAs(sql.substr(i, end - i), sql.substr(end));
      i = end;
    } else {
      out.text += c;
      ++i;
    }
  }
  return out;
}

}  // namespace talerwerk::db
