#pragma once
// The small request view that handlers see: no socket, no HTTP library.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talerwerk::http {

// Name/value pairs in the order they arrived; lookups answer the first value.
class Fields {
 public:
  void Add(std::string name, std::string value) {
    entries_.emplace_back(std::move(name), std::move(value));
  }
  // The first value of the field, or nullopt when it is absent.
  std::optional<std::string_view> Find(std::string_view name) const;
  // The first value, or "" when absent: a missing field reads as empty text.
  std::string_view Get(std::string_view name) const { return Find(name).value_or(""); }
  const std::vector<std::pair<std::string, std::string>>& Entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// A file sent in a multipart/form-data body: the form field's name, the
// file name as the browser sent it, and the bytes. The bytes are a view into
// the body they were parsed from, not a copy: an upload of 8 MiB is held once.
struct FilePart {
  std::string name;
  std::string filename;
  std::string_view content;
};

struct Request {
  std::string method;     // "GET", "POST", ...
  std::string target;     // as sent: path and query, still percent-encoded
  std::string path;       // percent-decoded path
  std::string raw_query;  // the text after "?", still encoded
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent
  std::string body;
  std::string client_address;   // the client's, through a trusted proxy (http/forwarded.h)
  std::string scheme = "http";  // "https" when a trusted proxy says so
  std::map<std::string, std::string, std::less<>> params;  // ":id" → "id"

  // Case-insensitive header lookup, first value.
  std::optional<std::string_view> Header(std::string_view name) const;
  std::string_view Param(std::string_view name) const;

  // Parsed on first use and kept for the request.
  const Fields& Query() const;
  // The body's fields (URL-encoded or multipart/form-data); never the query.
  const Fields& Form() const;
  // The first file part of the multipart body with this field name.
  const FilePart* File(std::string_view name) const;
  // Cookies of the Cookie header(s), in order; Find gives the first of a name.
  const Fields& Cookies() const;

  // Per-request slot for other subsystems (the session cache), owned here.
  struct Extension {
    virtual ~Extension() = default;
  };
  mutable std::map<std::string, std::unique_ptr<Extension>, std::less<>> extensions;

 private:
  mutable std::optional<Fields> query_, form_, cookies_;
  mutable std::vector<FilePart> files_;  // filled with form_
};

}  // namespace talerwerk::http
