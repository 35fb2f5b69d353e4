// Form bodies as a request carries them. The first line of the input is the
// Content-Type header, the rest the body, so the header parameters, the
// multipart reader and the URL-encoded reader are all reached.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "http/header_params.h"
#include "http/multipart.h"
#include "http/request.h"
#include "http/request_limits.h"

using namespace talerwerk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string_view content_type = input.substr(0, newline);
  const std::string_view body =
      newline == std::string_view::npos ? std::string_view{} : input.substr(newline + 1);

  http::Request req;
  req.method = "POST";
  req.path = "/transactions";
  req.headers.emplace_back("Content-Type", std::string(content_type));
  req.body = std::string(body);
  (void)req.Form().Get("description");

  // A field's value ends at the first delimiter, so it never holds one.
  const http::HeaderValue type = http::ParseHeaderValue(content_type);
  const std::string_view boundary = type.params.Get("boundary");
  const http::Fields fields = http::ParseMultipart(body, boundary);
  const std::string delimiter = "\n--" + std::string(boundary);
  for (const auto& [name, value] : fields.Entries()) {
    FUZZ_CHECK(value.find(delimiter) == std::string::npos);
    FUZZ_CHECK(value.size() <= body.size());
  }
  // A head whose boundary the server refuses before the body is read is one
  // whose body no part could be read from anyway.
  if (http::HasUnusableMultipartBoundary(content_type) && type.value == "multipart/form-data") {
    FUZZ_CHECK(boundary.empty() || boundary.size() > http::kMaxBoundaryLength);
    FUZZ_CHECK(fields.Entries().empty());
  }
  return 0;
}
