// Hand-written: no Debian package reads MT940, and the German `:86:`
// subfields are a convention of the German banks on top of it.
#include "import/mt940_reader.h"

#include <optional>
#include <string>
#include <vector>

#include "import/bank_numbers.h"

namespace talerwerk::import {
namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool digitsAt(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return false;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!isDigit(text[i])) return false;
  }
  return true;
}

int twoDigits(std::string_view text, std::size_t at) {
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// One tagged field (":61:" and the lines that continue it, joined by "\n").
struct Field {
  std::string tag;  // "61", "60F", ...
  std::string value;
};

// ":" tag ":" at the start of a line opens a field: two digits and an
// optional letter.
std::optional<std::size_t> tagEnd(std::string_view line) {
  if (line.size() < 4 || line[0] != ':' || !digitsAt(line, 1, 2)) return std::nullopt;
  if (line[3] == ':') return 3;
  if (line.size() >= 5 && line[3] >= 'A' && line[3] <= 'Z' && line[4] == ':') return 4;
  return std::nullopt;
}

std::vector<Field> fields(std::string_view text) {
  std::vector<Field> out;
  bool open = false;  // a field that continuation lines belong to
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    if (const auto tag_end = tagEnd(line)) {
      out.push_back(
          {std::string(line.substr(1, *tag_end - 1)), std::string(line.substr(*tag_end + 1))});
      open = true;
    } else if (TrimBlanks(line) == "-" || TrimBlanks(line) == "-}") {
      open = false;  // the end of a statement message
    } else if (open && !line.empty()) {
      out.back().value += '\n';
      out.back().value += line;
    }
    if (end == text.size()) break;
    at = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return out;
}

std::optional<Time> shortDay(std::string_view text, std::size_t at) {
  if (!digitsAt(text, at, 6)) return std::nullopt;
  const int yy = twoDigits(text, at);
  // The rule of two-digit years that bank CSV dates follow too.
  return UtcDay(yy <= 68 ? 2000 + yy : 1900 + yy, twoDigits(text, at + 2), twoDigits(text, at + 4));
}

struct Booking {
  Time date;
  double amount;
  bool income;
};

// "2512011201RC12,50NTRF..." and its kin.
std::optional<Booking> booking(std::string_view line) {
  line = line.substr(0, line.find('\n'));
  const auto date = shortDay(line, 0);
  if (!date) return std::nullopt;
  std::size_t at = 6;
  if (digitsAt(line, at, 4)) at += 4;
  bool reversal = false;
  if (line.substr(at).starts_with("RC") || line.substr(at).starts_with("RD")) {
    reversal = true;
    ++at;
  }
  if (at >= line.size() || (line[at] != 'C' && line[at] != 'D')) return std::nullopt;
  const bool credit = line[at++] == 'C';
  // The funds code: the third letter of the currency, when given.
  if (at < line.size() && line[at] >= 'A' && line[at] <= 'Z') ++at;
  const std::size_t start = at;
  while (at < line.size() && (isDigit(line[at]) || line[at] == ',') && at - start < 15) ++at;
  const std::string_view number = line.substr(start, at - start);
  const std::size_t comma = number.find(',');
  if (comma == 0 || comma == std::string_view::npos || number.find(',', comma + 1) != number.npos)
    return std::nullopt;
  std::string decimal(number.substr(0, comma));
  if (comma + 1 < number.size()) decimal += "," + std::string(number.substr(comma + 1));
  const auto amount = ParseBankAmount(decimal);
  if (!amount) return std::nullopt;
  return Booking{*date, *amount, credit != reversal};
}

struct Text {
  std::string counterparty, purpose, kind;
};

// The German structured form: a three-digit business code, then "?" and a
// two-digit subfield number before each part. Its line breaks only wrap.
std::optional<Text> structuredText(std::string_view value) {
  std::string joined;
  for (char c : value) {
    if (c != '\n') joined += c;
  }
  if (!digitsAt(joined, 0, 3) || joined.size() < 6 || joined[3] != '?' || !digitsAt(joined, 4, 2))
    return std::nullopt;
  Text text;
  std::size_t at = 3;
  while (at < joined.size()) {
    // joined[at] is the "?" of a subfield with its two digits.
    const int code = twoDigits(joined, at + 1);
    std::size_t end = at + 3;
    while (end < joined.size() && !(joined[end] == '?' && digitsAt(joined, end + 1, 2))) ++end;
    const std::string_view part = std::string_view(joined).substr(at + 3, end - at - 3);
    if ((code >= 20 && code <= 29) || (code >= 60 && code <= 63)) {
      text.purpose += part;
    } else if (code == 32 || code == 33) {
      text.counterparty += part;
    } else if (code == 0) {
      text.kind = part;
    }
    at = end;
  }
  return text;
}

Text entryText(std::string_view value) {
  if (auto structured = structuredText(value)) return *structured;
  Text text;
  for (char c : value) text.purpose += c == '\n' ? ' ' : c;
  return text;
}

}  // namespace

ReadResult ReadMt940(std::string_view bytes) {
  if (bytes.size() > kMaxFileBytes) return std::unexpected("file larger than 8 MiB");
  std::string converted;
  const std::vector<Field> all = fields(AsUtf8(bytes, converted));

  Statement statement;
  std::size_t seen = 0;
  std::optional<std::string> currency;  // of the statement being read
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Field& field = all[i];
    if (field.tag == "20") {
      currency.reset();
    } else if (field.tag == "60F" || field.tag == "60M") {
      // D/C mark, YYMMDD, then the currency.
      if (field.value.size() < 10) return std::unexpected("an opening balance without currency");
      currency = field.value.substr(7, 3);
    } else if (field.tag == "61") {
      if (++seen > kMaxEntries) return std::unexpected("more than 20000 entries");
      if (!currency)
        return std::unexpected("entry " + std::to_string(seen) + " before an opening balance");
      const auto read = booking(field.value);
      if (!read)
        return std::unexpected("entry " + std::to_string(seen) +
                               ": no readable date, direction or amount");
      if (*currency != "EUR") {
        ++statement.skipped;
        continue;
      }
      Text text;
      if (i + 1 < all.size() && all[i + 1].tag == "86") text = entryText(all[i + 1].value);
      std::string description = EntryDescription(text.counterparty, text.purpose, text.kind);
      // Imports never read MT940 before: the earlier text is the same.
      std::string earlier = description;
      statement.entries.push_back(MakeEntry(read->date, read->amount, read->income,
                                            std::move(description), std::move(earlier)));
    }
  }
  if (seen == 0) return std::unexpected("no entries");
  return statement;
}

}  // namespace talerwerk::import
