#pragma once
// Content types of static files: by extension first, else by the first bytes.
// Written by hand: no installed library maps names or sniffs content.

#include <optional>
#include <string>
#include <string_view>

namespace talerwerk::http {

// The type for a file name's extension ("app.JS" → "text/javascript;
// charset=utf-8"): a small built-in table for the types the pages rely on,
// then the system's /etc/mime.types. Text types carry "; charset=utf-8".
std::optional<std::string> ContentTypeForExtension(std::string_view file_name);

// The type for a file's first bytes (up to 512 are looked at), for files
// whose extension says nothing.
std::string SniffContentType(std::string_view head);

}  // namespace talerwerk::http
