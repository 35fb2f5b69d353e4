/*
 * Finds a content type in two independent ways, by the file name's extension or by the first
 * bytes. ContentTypeForExtension asks kBuiltin first and the system table second, and gives
 * nothing when neither knows the extension. SniffContentType goes from exact signatures through
 * WebP, HTML tags and XML to a scan for binary bytes, and has an answer for every input. The
 * system table is loaded on the first lookup that kBuiltin cannot answer.
 */
#include "http/mime.h"

#include <array>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

#include "models/text.h"

namespace talerwerk::http {
namespace {

// These win over the system table, so the chart script and the page assets
// get the same type on every machine.
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kBuiltin = {{
    {"avif", "image/avif"},
    {"css", "text/css; charset=utf-8"},
    {"gif", "image/gif"},
    {"htm", "text/html; charset=utf-8"},
    {"html", "text/html; charset=utf-8"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript; charset=utf-8"},
    {"json", "application/json"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"wasm", "application/wasm"},
    {"webp", "image/webp"},
    {"xml", "text/xml; charset=utf-8"},
}};

using TypeTable = std::map<std::string, std::string, std::less<>>;

// "type/subtype  ext ext ..." per line, "#" comments; the first type named
// for an extension stays.
TypeTable loadSystemTable() {
  TypeTable table;
  // If the file cannot be opened, getline fails at once and the table stays empty, which leaves
  // kBuiltin alone.
  std::ifstream in("/etc/mime.types");
  std::string line;
  while (std::getline(in, line)) {
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string type, ext;
    if (!(words >> type)) continue;
    // The charset is joined once per line: "text/csv csv" stores "text/csv; charset=utf-8" under
    // "csv".
    if (type.starts_with("text/")) type += "; charset=utf-8";
    while (words >> ext) table.emplace(AsciiLowered(ext), type);
  }
  return table;
}

const TypeTable& systemTable() {
  static const TypeTable table = loadSystemTable();  // read once, thread-safe
  return table;
}

// Bytes that no text file holds (the WHATWG "binary data byte" set).
bool isBinaryByte(unsigned char c) {
  // Tab, line feed, form feed, carriage return and escape (0x1B) pass as text, and so does every
  // byte from 0x20 up, which lets UTF-8 through.
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

}  // namespace

std::optional<std::string> ContentTypeForExtension(std::string_view file_name) {
  const auto slash = file_name.rfind('/');
  // The directory is cut off first, so the dot in "v1.2/readme" is not taken for the start of an
  // extension.
  const std::string_view base =
      slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  const auto dot = base.rfind('.');
  // No dot, or a dot at the end as in "name.", gives no extension; "a.tar.gz" gives "gz" and
  // ".css" gives "css".
  if (dot == std::string_view::npos || dot + 1 == base.size()) return std::nullopt;
  const std::string ext = AsciiLowered(base.substr(dot + 1));
  for (const auto& [known, type] : kBuiltin) {
    if (known == ext) return std::string(type);
  }
  const auto& table = systemTable();
  if (const auto it = table.find(ext); it != table.end()) return it->second;
  return std::nullopt;
}

// A subset of the WHATWG MIME sniffing rules: the signatures that a static
// directory plausibly holds, then text versus binary.
std::string SniffContentType(std::string_view head) {
  head = head.substr(0, 512);

  struct Magic {
    std::string_view prefix;
    std::string_view type;
  };
  // These come before the binary scan, which would call a PNG binary. The wasm prefix needs its
  // explicit length: it begins with a zero byte, so as a plain literal it would be empty and match
  // every input.
  static constexpr std::array<Magic, 14> kExact = {{
      {"%PDF-", "application/pdf"},
      {"%!PS-Adobe-", "application/postscript"},
      {"\xFE\xFF", "text/plain; charset=utf-16be"},
      {"\xFF\xFE", "text/plain; charset=utf-16le"},
      {"\xEF\xBB\xBF", "text/plain; charset=utf-8"},
      {"GIF87a", "image/gif"},
      {"GIF89a", "image/gif"},
      {"\x89PNG\r\n\x1A\n", "image/png"},
      {"\xFF\xD8\xFF", "image/jpeg"},
      {"PK\x03\x04", "application/zip"},
      {"\x1F\x8B\x08", "application/x-gzip"},
      {std::string_view("\0asm", 4), "application/wasm"},
      {"wOF2", "font/woff2"},
      {"wOFF", "font/woff"},
  }};
  for (const auto& magic : kExact) {
    if (head.starts_with(magic.prefix)) return std::string(magic.type);
  }
  // Bytes 4 to 7 hold the RIFF size and are skipped. The length test (8 + 6 = 14) must come first,
  // as substr throws when it starts past the end.
  if (head.size() >= 14 && head.starts_with("RIFF") && head.substr(8, 6) == "WEBPVP") {
    return "image/webp";
  }

  // Markup may follow leading white space.
  const auto first = head.find_first_not_of("\t\n\x0C\r ");
  const std::string_view markup = first == std::string_view::npos ? "" : head.substr(first);
  static constexpr std::array<std::string_view, 17> kHtmlTags = {"<!DOCTYPE HTML",
                                                                 "<HTML",
                                                                 "<HEAD",
                                                                 "<SCRIPT",
                                                                 "<IFRAME",
                                                                 "<H1",
                                                                 "<DIV",
                                                                 "<FONT",
                                                                 "<TABLE",
                                                                 "<A",
                                                                 "<STYLE",
                                                                 "<TITLE",
                                                                 "<B",
                                                                 "<BODY",
                                                                 "<BR",
                                                                 "<P",
                                                                 "<!--"};
  // As the next character is checked, "<B" does not claim "<BR>", and the order of the tags does
  // not matter.
  for (const std::string_view tag : kHtmlTags) {
    // The tag must end there: "<BR>" and "<B " are HTML, "<Bogus" is not.
    if (StartsWithIgnoreCase(markup, tag) && markup.size() > tag.size() &&
        (markup[tag.size()] == ' ' || markup[tag.size()] == '>')) {
      return "text/html; charset=utf-8";
    }
  }
  if (markup.starts_with("<?xml")) return "text/xml; charset=utf-8";

  // The whole head is scanned, not just markup; an empty head has no binary byte and ends as plain
  // text.
  for (const char c : head) {
    if (isBinaryByte(static_cast<unsigned char>(c))) return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

}  // namespace talerwerk::http
