#pragma once
// multipart/form-data bodies. Written by hand: Beast has no multipart reader,
// and the system only needs the text fields.

#include <string_view>

#include "http/request.h"

namespace talerwerk::http {

// The text fields of a multipart/form-data body, in order. A part that carries
// a filename is a file upload, not a field, and is skipped; so is a part
// without a form-data name. A body that breaks off or is malformed gives no
// fields at all, so a handler never acts on a part of what was sent.
Fields ParseMultipart(std::string_view body, std::string_view boundary);

}  // namespace talerwerk::http
