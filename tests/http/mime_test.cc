/*
 * Checks two ways to a content type. ContentTypeForExtension goes by the file name and gives
 * nullopt when the extension is missing or unknown; SniffContentType goes by the leading bytes and
 * falls back to text/plain or application/octet-stream.
 */
#include "http/mime.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace talerwerk::http {
namespace {

TEST(ContentTypeForExtension, BuiltInTableAndSystemTable) {
  // Upper and lower case are alike, and only a dot in the last path segment counts: "dir.d/noext"
  // has no extension.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"js/dashboard-charts.js", "text/javascript; charset=utf-8"},
      {"APP.JS", "text/javascript; charset=utf-8"},
      {"style.css", "text/css; charset=utf-8"},
      {"index.html", "text/html; charset=utf-8"},
      {"logo.svg", "image/svg+xml"},
      {"data.json", "application/json"},
      {"logo.png", "image/png"},
      {"mod.wasm", "application/wasm"},
      {"noext", std::nullopt},
      {"trailing.", std::nullopt},
      {"dir.d/noext", std::nullopt},
      {"archive.unknownextension", std::nullopt},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(ContentTypeForExtension(name), type) << name;
}

// Types from /etc/mime.types: text types gain the charset.
TEST(ContentTypeForExtension, SystemTextTypesGetTheCharset) {
  const auto txt = ContentTypeForExtension("notes.txt");
  // Without a type for txt there is no system table to check against, so the test is skipped, not
  // failed.
  if (!txt) GTEST_SKIP() << "no /etc/mime.types";
  EXPECT_EQ(*txt, "text/plain; charset=utf-8");
  EXPECT_EQ(ContentTypeForExtension("table.csv"), "text/csv; charset=utf-8");
}

TEST(SniffContentType, KnownAnswers) {
  // Strings holding a NUL get an explicit length, since a plain literal would end there. One NUL
  // among words is enough for application/octet-stream, while an unknown tag such as <Bogus> stays
  // plain text.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"%PDF-1.4 tiny", "application/pdf"},
      {"  \n<!DOCTYPE html><p>x", "text/html; charset=utf-8"},
      {"<html>", "text/html; charset=utf-8"},
      {"<p >", "text/html; charset=utf-8"},
      {"<!-- note -->", "text/html; charset=utf-8"},
      {"<Bogus>", "text/plain; charset=utf-8"},
      {"<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"GIF89a....", "image/gif"},
      {"\x89PNG\r\n\x1A\n....", "image/png"},
      {"\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"PK\x03\x04rest", "application/zip"},
      {std::string("\0asm\1\0\0\0", 8), "application/wasm"},
      {"plain words\nand lines\n", "text/plain; charset=utf-8"},
      {"", "text/plain; charset=utf-8"},
      {std::string("text then \0 NUL", 15), "application/octet-stream"},
      {"\x01\x02\x03", "application/octet-stream"},
  };
  for (const auto& [head, type] : cases) EXPECT_EQ(SniffContentType(head), type) << head;
}

TEST(SniffContentType, LooksAtTheFirst512BytesOnly) {
  // The NUL is byte 513, just outside the part that is examined.
  EXPECT_EQ(SniffContentType(std::string(512, 'a') + '\0'), "text/plain; charset=utf-8");
}

}  // namespace
}  // namespace talerwerk::http
