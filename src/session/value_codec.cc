/*
 * Turns a map of session values into one text and back. SerializeValues writes the entries in the
 * map's own order. ParseValues works through a view from the front, where readNumber and readText
 * cut off what they have read, and it gives up at the first departure from the written form,
 * returning no partial map.
 */
#include "session/value_codec.h"

#include <charconv>
#include <cstdint>

#include <fmt/format.h>

namespace talerwerk::session {
namespace {

// The length counts bytes, not characters: "name" becomes "4:name", and a colon inside the text
// needs no escape.
void appendText(std::string& out, std::string_view text) {
  fmt::format_to(std::back_inserter(out), "{}:", text.size());
  out.append(text);
}

// Reads a decimal up to `end_mark` in its one canonical form: digits only, no
// leading zero unless the number is 0, within 64 bits.
std::optional<uint64_t> readNumber(std::string_view& in, char end_mark) {
  const size_t end = in.find(end_mark);
  if (end == std::string_view::npos || end == 0) return std::nullopt;
  const std::string_view digits = in.substr(0, end);
  if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
  uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars stops at the first non-digit without an error, so "12x" is caught only by ptr; a
  // number beyond 64 bits is caught by ec.
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  in.remove_prefix(end + 1);
  return value;
}

std::optional<std::string_view> readText(std::string_view& in) {
  const auto length = readNumber(in, ':');
  // The length and its colon are already removed from `in`, so this compares with the bytes really
  // left. Without it substr would quietly return a shorter text.
  if (!length || *length > in.size()) return std::nullopt;
  // A view into the caller's input, not a copy; ParseValues makes strings of what it keeps.
  const std::string_view text = in.substr(0, *length);
  in.remove_prefix(*length);
  return text;
}

}  // namespace

std::string SerializeValues(const Values& values) {
  std::string out;
  for (const auto& [key, value] : values) {
    appendText(out, key);
    if (const auto* number = std::get_if<uint64_t>(&value)) {
      fmt::format_to(std::back_inserter(out), "u{};", *number);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
      out.push_back('s');
      appendText(out, *text);
    } else {
      out.push_back('n');
    }
  }
  return out;
}

std::optional<Values> ParseValues(std::string_view in) {
  Values values;
  while (!in.empty()) {
    const auto key = readText(in);
    // A tag must follow the key, and front() below needs at least one byte.
    if (!key || in.empty()) return std::nullopt;
    // Strictly ascending keys: no duplicates, and the one canonical order.
    if (!values.empty() && !(values.rbegin()->first < *key)) return std::nullopt;
    const char tag = in.front();
    in.remove_prefix(1);
    // The tag "n" carries no data, so the value then stays as default-constructed.
    Value value;
    if (tag == 'u') {
      const auto number = readNumber(in, ';');
      if (!number) return std::nullopt;
      value = *number;
    } else if (tag == 's') {
      const auto text = readText(in);
      if (!text) return std::nullopt;
      value = std::string(*text);
    } else if (tag != 'n') {
      return std::nullopt;
    }
    // The order check has shown this key to be the greatest so far, so the end is the exact place
    // for it and no search is needed.
    values.emplace_hint(values.end(), std::string(*key), std::move(value));
  }
  return values;
}

}  // namespace talerwerk::session
