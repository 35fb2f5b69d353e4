#pragma once
// What a handler hands back: status, headers and the whole body, or a body
// made piece by piece while it is sent.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talerwerk::http {

// A kept body's bytes in a sealed in-memory file too, so that the network
// thread hands them to the socket with sendfile instead of copying them.
struct FileBody {
  explicit FileBody(int descriptor, std::size_t length) : fd(descriptor), size(length) {}
  ~FileBody();
  FileBody(const FileBody&) = delete;
  FileBody& operator=(const FileBody&) = delete;
  int fd;
  std::size_t size;
};

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Bytes kept elsewhere in place of `body` (a file's, shared by every answer
  // that sends them), so that many answers of one large file hold one copy.
  std::shared_ptr<const std::string> shared_body;
  // Header lines ("Name: value\r\n" each) prepared once for an answer that
  // is the same every time (a kept file's), written after `headers`; they
  // carry the security headers too. FindHeader does not look into them.
  std::shared_ptr<const std::string> head_lines;
  // The same bytes as shared_body, to be sent from a file (optional).
  std::shared_ptr<const FileBody> file_body;

  // A body of any size made while it is sent, in place of `body` (the
  // exports): called once, on a worker thread, it hands each piece to
  // `send`, which returns once the piece is on its way (so memory holds one
  // piece) and answers false when the client is gone. It answers whether the
  // body is whole; a broken one ends the connection without the final chunk,
  // so no client takes it for a whole file.
  using PieceSink = std::function<bool(std::string_view piece)>;
  std::function<bool(const PieceSink& send)> stream;

  std::string_view Body() const { return shared_body ? std::string_view(*shared_body) : body; }

  void SetHeader(std::string_view name, std::string_view value);
  void AddHeader(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
  }
  const std::string* FindHeader(std::string_view name) const;  // case-insensitive
};

// The shared answers, so every answer of one kind looks the same.
Response Redirect(int status, std::string location);  // Location as given
Response SeeOther(std::string location);              // 303, the redirect convention
Response PlainText(int status, std::string body);     // text/plain; charset=utf-8
Response JsonBody(int status, std::string json);      // application/json; charset=utf-8
Response HtmlBody(std::string html);                  // 200, text/html; charset=utf-8
Response NotFound();                                  // 404 "404 page not found", text/plain

}  // namespace talerwerk::http
