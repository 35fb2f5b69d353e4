#pragma once
// multipart/form-data bodies. Written by hand: Beast has no multipart reader,
// and the system only needs the text fields and whole file parts.

#include <string_view>
#include <vector>

#include "http/request.h"

namespace talerwerk::http {

// The parts of a multipart/form-data body, in order: a part that carries a
// filename is a file upload, every other form-data part with a name a text
// field; a part without a form-data name is skipped. A body that breaks off
// or is malformed gives no parts at all, so a handler never acts on a part of
// what was sent. File contents are views into `body`.
struct FormData {
  Fields fields;
  std::vector<FilePart> files;
};
FormData ParseMultipartForm(std::string_view body, std::string_view boundary);

// The text fields alone.
Fields ParseMultipart(std::string_view body, std::string_view boundary);

}  // namespace talerwerk::http
