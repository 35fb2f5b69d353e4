#include "views/html.h"

#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace talerwerk::views {
namespace {

// The one escaping table of every page. A null entry means "unchanged", so
// every other byte, UTF-8 sequences included, passes through as it is.
constexpr std::array<std::string_view, 256> kEntities = [] {
  std::array<std::string_view, 256> t{};
  t['&'] = "&amp;";
  t['\''] = "&#39;";
  t['<'] = "&lt;";
  t['>'] = "&gt;";
  t['"'] = "&#34;";
  return t;
}();

std::string_view entityFor(char c) {
  return kEntities[static_cast<uint8_t>(c)];
}

// Index of the first byte that needs an entity, or text.size().
size_t firstSpecial(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (!entityFor(text[i]).empty()) return i;
  }
  return text.size();
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view text) {
  // Copy the runs between special bytes in one piece each.
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    std::string_view entity = entityFor(text[i]);
    if (entity.empty()) continue;
    out.append(text.substr(run, i - run));
    out.append(entity);
    run = i + 1;
  }
  out.append(text.substr(run));
}

std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(out, text);
  return out;
}

Html& Html::write(std::string_view bytes) {
  if (ok_ && !bytes.empty() && !sink_.Write(bytes)) ok_ = false;
  return *this;
}

Html& Html::Text(std::string_view dynamic) {
  // Most dynamic texts hold nothing to escape: hand them on without a copy.
  if (firstSpecial(dynamic) == dynamic.size()) return write(dynamic);
  scratch_.clear();
  AppendEscaped(scratch_, dynamic);
  return write(scratch_);
}

Html& Html::Int(long long value) {
  fmt::format_int digits(value);
  return write(std::string_view(digits.data(), digits.size()));
}

Html& Html::Uint(unsigned long long value) {
  fmt::format_int digits(value);
  return write(std::string_view(digits.data(), digits.size()));
}

}  // namespace talerwerk::views
