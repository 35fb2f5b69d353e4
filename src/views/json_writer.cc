#include "views/json_writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "models/text.h"

namespace talerwerk::views {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
}

// The bytes that stand for themselves inside a JSON string: printable ASCII
// other than the quote, the backslash and the three HTML characters.
constexpr auto kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c <= 0x7E; ++c) plain[c] = true;
  for (char c : {'"', '\\', '<', '>', '&'}) plain[static_cast<unsigned char>(c)] = false;
  return plain;
}();

size_t plainRunFrom(std::string_view text, size_t i) {
  while (i < text.size() && kPlain[static_cast<unsigned char>(text[i])]) ++i;
  return i;
}

// `before`, `text` and `after` onto `out` in one step: the exports write
// millions of short keys and texts, and each single append costs a check.
void appendJoined(std::string& out, char before, std::string_view text, std::string_view after) {
  const size_t at = out.size();
  const size_t size = at + 1 + text.size() + after.size();
  // The new size is returned as computed: g++ 12 passes the grown capacity
  // as the second argument, not the size asked for.
  out.resize_and_overwrite(size, [&](char* p, size_t) {
    p[at] = before;
    std::memcpy(p + at + 1, text.data(), text.size());
    std::memcpy(p + at + 1 + text.size(), after.data(), after.size());
    return size;
  });
}

template <class I>
void appendInteger(std::string& out, I value) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  if (plainRunFrom(text, 0) == text.size()) return appendJoined(out, '"', text, "\"");
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    // A run that needs no escape is copied at once.
    const size_t plain = plainRunFrom(text, i);
    out.append(text.data() + i, plain - i);
    i = plain;
    if (i == text.size()) break;
    const size_t len = Utf8SequenceLength(text.substr(i));
    if (len == 0) {
      // One replacement per ill-formed byte, so the output is always valid UTF-8.
      out += "\\ufffd";
      ++i;
      continue;
    }
    const unsigned code = Utf8CodePoint(text.substr(i, len));
    switch (code) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      // Escaped so the text is safe inside an HTML script block, and readable
      // as JavaScript source (U+2028/U+2029 end a line there).
      case '<':
      case '>':
      case '&':
      case 0x2028:
      case 0x2029:
        appendUnicodeEscape(out, code);
        break;
      default:
        if (code < 0x20) {
          appendUnicodeEscape(out, code);
        } else {
          out.append(text.substr(i, len));
        }
    }
    i += len;
  }
  out += '"';
}

void AppendJsonNumber(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The shortest round-trip digits come from to_chars in scientific form; the
  // fixed form is laid out from them by hand, because to_chars' own fixed form
  // writes every exact digit of a large value (123456789012345683968, where
  // the shortest form is 123456789012345680000).
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  const size_t e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
  if (mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  // The significant digits without the point: at most 17.
  char digit_buf[24];
  size_t digit_count = 0;
  digit_buf[digit_count++] = mantissa.front();
  for (char c : mantissa.substr(mantissa.size() > 2 ? 2 : 1)) digit_buf[digit_count++] = c;
  const std::string_view digits(digit_buf, digit_count);
  int exp10 = 0;
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);

  const double mag = std::fabs(value);
  if (mag != 0 && (mag < 1e-6 || mag >= 1e21)) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits.substr(1));
    }
    out += exp10 < 0 ? "e-" : "e+";
    appendInteger(out, exp10 < 0 ? -exp10 : exp10);
    return;
  }
  const int point = exp10 + 1;  // digits before the decimal point
  const int len = static_cast<int>(digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (point >= len) {
    out += digits;
    out.append(static_cast<size_t>(point - len), '0');
  } else {
    out.append(digits.substr(0, static_cast<size_t>(point)));
    out += '.';
    out.append(digits.substr(static_cast<size_t>(point)));
  }
}

void JsonWriter::separate() {
  if (need_comma_) *out_ += ',';
  need_comma_ = false;
}

JsonWriter& JsonWriter::BeginObject() {
  separate();
  *out_ += '{';
  return *this;
}

JsonWriter& JsonWriter::EndObject() {
  *out_ += '}';
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::BeginArray() {
  separate();
  *out_ += '[';
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  *out_ += ']';
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::Key(std::string_view key) {
  separate();
  if (plainRunFrom(key, 0) == key.size()) {
    appendJoined(*out_, '"', key, "\":");
  } else {
    AppendJsonString(*out_, key);
    *out_ += ':';
  }
  return *this;  // the value that follows takes no comma
}

JsonWriter& JsonWriter::String(std::string_view text) {
  separate();
  AppendJsonString(*out_, text);
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::Number(double value) {
  separate();
  AppendJsonNumber(*out_, value);
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::Int(int64_t value) {
  separate();
  appendInteger(*out_, value);
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::Uint(uint64_t value) {
  separate();
  appendInteger(*out_, value);
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  separate();
  *out_ += value ? "true" : "false";
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::Null() {
  separate();
  *out_ += "null";
  need_comma_ = true;
  return *this;
}

// An RFC 3339 text holds nothing a JSON string escapes.
JsonWriter& JsonWriter::TimeValue(const Time& t) {
  separate();
  *out_ += '"';
  AppendRfc3339(*out_, t);
  *out_ += '"';
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::Raw(std::string_view json) {
  separate();
  out_->append(json);
  need_comma_ = true;
  return *this;
}

}  // namespace talerwerk::views
