#pragma once
// The JSON writer. Written by hand because the wire form is fixed to the
// character: compact, shortest round-trip doubles (exponent form below 1e-6 and
// from 1e21), <, > and & as \u003c \u003e \u0026, always valid UTF-8,
// RFC 3339 times with Z only for a zero offset.

#include <cstdint>
#include <string>
#include <string_view>

#include "models/time.h"

namespace talerwerk::views {

class JsonWriter {
 public:
  JsonWriter() = default;
  // Writes straight onto the end of `out` (a piece of a download), which
  // must outlive the writer; str and Take then give `out`.
  explicit JsonWriter(std::string& out) : out_(&out) {}
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  JsonWriter& Key(std::string_view key);
  JsonWriter& String(std::string_view text);
  JsonWriter& Number(double value);  // a non-finite value is written as null
  JsonWriter& Int(int64_t value);
  JsonWriter& Uint(uint64_t value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();
  JsonWriter& TimeValue(const Time& t);
  // A value that is JSON already (written once by another writer).
  JsonWriter& Raw(std::string_view json);

  const std::string& str() const { return *out_; }
  std::string Take() { return std::move(*out_); }

 private:
  void separate();
  std::string own_;
  std::string* out_ = &own_;
  bool need_comma_ = false;
};

// Single pieces, for callers that assemble by hand.
void AppendJsonString(std::string& out, std::string_view text);
void AppendJsonNumber(std::string& out, double value);

}  // namespace talerwerk::views
